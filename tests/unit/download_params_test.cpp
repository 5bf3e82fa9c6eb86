/*
 * Checks that read_download_file_params accepts a JSON object with named fields or an array of
 * exactly five values, and that each refusal returns the reader's own error text; object fields it
 * doesn't know, like extra, are skipped.
 */
#include <gtest/gtest.h>

#include "app/download/download.h"

namespace {

TEST(DownloadFileParams, ReadsTheObjectForm) {
  auto params = olto::read_download_file_params(
      R"({"filename":"a.pdf","extra":[1,{"x":2}],"url":"https://e.com/a","language":"zh-CN",)"
      R"("user_agent":null,"page_url":"https://e.com/"})");
  ASSERT_TRUE(params.ok()) << params.error().message;
  EXPECT_EQ(params->url, "https://e.com/a");
  EXPECT_EQ(params->filename, "a.pdf");
  EXPECT_EQ(params->language, "zh-CN");
  EXPECT_EQ(params->user_agent, std::nullopt);
  EXPECT_EQ(params->page_url, "https://e.com/");

  // Only url and filename are required in the object form; an absent optional field comes back as
  // nullopt, just as a null one does.
  auto minimal = olto::read_download_file_params(R"({"url":"u","filename":"f"})");
  ASSERT_TRUE(minimal.ok()) << minimal.error().message;
  EXPECT_EQ(minimal->language, std::nullopt);
}

TEST(DownloadFileParams, ReadsTheArrayFormOfExactlyFive) {
  // The array form is positional, with url first and filename second, and null entries leave the
  // optional fields empty.
  auto params = olto::read_download_file_params(R"(["https://e.com/a","a.pdf",null,null,null])");
  ASSERT_TRUE(params.ok()) << params.error().message;
  EXPECT_EQ(params->filename, "a.pdf");
  EXPECT_EQ(params->page_url, std::nullopt);
}

TEST(DownloadFileParams, RefusalsInTheReadersWords) {
  // Each pair is an input and its exact error text; four array entries are too few, six too many.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"url":"u"})", "missing field `filename`"},
      {R"({"filename":"f"})", "missing field `url`"},
      {R"({"url":"u","filename":"f","url":"v"})", "duplicate field `url`"},
      {R"({"url":"u","filename":null})", "invalid type: null, expected a string"},
      {R"({"url":"u","filename":"f","language":5})", "invalid type: integer `5`, expected a string"},
      {R"(["u","f",null,null])", "invalid length 4, expected struct DownloadFileParams with 5 elements"},
      {R"(["u","f",null,null,null,null])", "invalid length 6, expected fewer elements in array"},
      {R"("u")", "invalid type: string \"u\", expected struct DownloadFileParams"},
      {"null", "invalid type: null, expected struct DownloadFileParams"},
  };
  for (const auto& [json, message] : cases) {
    auto params = olto::read_download_file_params(json);
    ASSERT_FALSE(params.ok()) << json;
    EXPECT_EQ(params.error().message, message) << json;
  }
}

}  // namespace
