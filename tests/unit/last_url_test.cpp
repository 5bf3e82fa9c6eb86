/*
 * Checks read_last_url and write_last_url, which keep one web address in last-url.txt inside a
 * given folder. Reading trims surrounding whitespace, accepts only http and https, and returns the
 * parsed, normalised address; a missing file means no address, while an unreadable one is an
 * error. Writing stores the address text with no line end, creates missing folders, leaves the
 * file alone for other schemes, and refuses anything longer than kMaxLastUrlLength.
 */
#include "app/last_url.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class LastUrl : public ::testing::Test {
 protected:
  void write_file(const std::string& text) { std::ofstream(dir_ / "last-url.txt") << text; }
  std::string file_text() {
    std::ifstream in(dir_ / "last-url.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  olto::test::TempFolder temp_{"olto-last-url-"};
  // Members initialise in declaration order, so temp_ must stay above this line for its path to
  // exist when dir_ copies it.
  fs::path dir_ = temp_.path();
};

// Scheme and host are lower-cased and an empty path becomes /; a rejected scheme or empty text
// still reads successfully, just with no address.
TEST_F(LastUrl, ReadsOnlyHttpAndHttpsAddresses) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://chat.example.com/room/1\n", "https://chat.example.com/room/1"},
      {"  http://127.0.0.1:8080/a?b#c \r\n", "http://127.0.0.1:8080/a?b#c"},
      {"HTTPS://Example.COM", "https://example.com/"},
      {"ftp://example.com/file", nullptr},
      {"file:///etc/passwd", nullptr},
      {"about:blank", nullptr},
      {"not a url", nullptr},
      {"", nullptr},
  };
  for (const auto& [text, expected] : cases) {
    write_file(text);
    auto read = olto::read_last_url(dir_);
    ASSERT_TRUE(read.ok()) << read.error();
    if (expected) {
      ASSERT_TRUE(read->has_value()) << text;
      EXPECT_EQ((*read)->href(), expected);
    } else {
      EXPECT_FALSE(read->has_value()) << text;
    }
  }
}

TEST_F(LastUrl, MissingFileIsNoAddressButAnUnreadableOneIsAnError) {
  auto missing = olto::read_last_url(dir_);
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());

  // A folder at the file's path cannot be read as text, so the read fails instead of reporting no
  // address.
  fs::create_directory(dir_ / "last-url.txt");  // a folder where the file should be
  EXPECT_FALSE(olto::read_last_url(dir_).ok());
}

TEST_F(LastUrl, WritesTheSerializationWithoutLineEndAndSkipsOtherSchemes) {
  fs::path nested = dir_ / "a" / "b";
  auto url = olto::url_parse("https://chat.example.com/x y");
  ASSERT_TRUE(url.ok());
  // The nested folders do not exist yet, so the write must create them; the space is stored
  // percent-encoded.
  ASSERT_TRUE(olto::write_last_url(nested, *url).ok());
  std::ifstream in(nested / "last-url.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "https://chat.example.com/x%20y");

  write_file("https://kept.example.com/");
  auto data = olto::url_parse("data:text/plain,hi");
  ASSERT_TRUE(data.ok());
  // A data: address is not written, yet the call still reports success, so the earlier https
  // address stays.
  EXPECT_TRUE(olto::write_last_url(dir_, *data).ok());
  EXPECT_EQ(file_text(), "https://kept.example.com/");
}

// A saved address over the limit is never read whole and never taken; one over the limit
// is never written, and the file keeps what it had.
TEST_F(LastUrl, AddressesOverTheLimitAreNeitherReadNorWritten) {
  const std::string prefix = "https://chat.example.com/?q=";
  const std::string at_limit = prefix + std::string(olto::kMaxLastUrlLength - prefix.size(), 'a');
  write_file(at_limit);
  auto read = olto::read_last_url(dir_);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->href().size(), olto::kMaxLastUrlLength);

  // A file one byte over the limit and a 50 MiB file both fail, and the message names the limit in
  // bytes.
  for (std::uintmax_t size : {std::uintmax_t{olto::kMaxLastUrlLength + 1}, std::uintmax_t{50} << 20}) {
    SCOPED_TRACE(size);
    write_file(at_limit + "a");
    fs::resize_file(dir_ / "last-url.txt", size);  // the rest: zero bytes, never read
    auto too_long = olto::read_last_url(dir_);
    ASSERT_FALSE(too_long.ok());
    EXPECT_NE(too_long.error().find("longer than the limit of 2097152 bytes"), std::string::npos) << too_long.error();
  }

  write_file("https://kept.example.com/");
  auto long_url = olto::url_parse(at_limit + "a");
  ASSERT_TRUE(long_url.ok());
  // Parsing accepts the long address; only the write refuses it, before the file is touched.
  EXPECT_FALSE(olto::write_last_url(dir_, *long_url).ok());
  EXPECT_EQ(file_text(), "https://kept.example.com/");
  auto short_url = olto::url_parse(at_limit);
  ASSERT_TRUE(short_url.ok());
  EXPECT_TRUE(olto::write_last_url(dir_, *short_url).ok());
  EXPECT_EQ(file_text(), at_limit);
}

}  // namespace
