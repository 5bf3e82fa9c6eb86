#include "app/page_scripts.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> names(const olto::WindowConfig& window) {
  std::vector<std::string> out;
  for (const auto& script : olto::page_script_plan(window)) {
    out.push_back(script.name + (script.all_frames ? "*" : ""));
  }
  return out;
}

TEST(PageScripts, FixedOrderWithFindAndAliasOnlyWhenConfigured) {
  olto::WindowConfig web;
  web.url_type = "web";
  EXPECT_EQ(names(web), (std::vector<std::string>{"link_policy*", "sign_in_detection*", "frame_links*",
                                                  "native_handle", "inject_style", "toast",
                                                  "fullscreen_polyfill", "event", "page_styles",
                                                  "theme_refresh"}));

  olto::WindowConfig local = web;
  local.url_type = "local";
  local.enable_find = true;
  EXPECT_EQ(names(local), (std::vector<std::string>{"link_policy*", "sign_in_detection*", "frame_links*",
                                                    "native_handle", "inject_style", "find", "toast",
                                                    "fullscreen_polyfill", "event", "page_styles",
                                                    "theme_refresh", "shell_alias"}));
}

TEST(PageScripts, PageConfigurationComesFirstInAllFrames) {
  olto::WindowConfig web;
  web.url = "https://chat.example.com/";
  web.url_type = "web";
  auto scripts = olto::page_scripts(web, /*page_popup=*/true);
  ASSERT_FALSE(scripts.empty());
  EXPECT_TRUE(scripts.front().all_frames);
  EXPECT_EQ(scripts.front().source.rfind("window.oltoConfig = {", 0), 0u);
  EXPECT_NE(scripts.front().source.find("\"page_popup\":true"), std::string::npos);
}

// The engine runs a page-requested window's documents with its opener's scripts, so every
// window's second script gives a document opened by a page the page-requested record.
TEST(PageScripts, DocumentsOpenedByAPageTakeThePageRequestedRecord) {
  olto::WindowConfig web;
  web.url_type = "web";
  auto scripts = olto::page_scripts(web, /*page_popup=*/false);
  ASSERT_GE(scripts.size(), 2u);
  EXPECT_EQ(scripts[0].source.find("page_popup"), std::string::npos);
  EXPECT_TRUE(scripts[1].all_frames);
  EXPECT_NE(scripts[1].source.find("if (window.top.opener) window.oltoConfig = {"), std::string::npos);
  EXPECT_NE(scripts[1].source.find("\"page_popup\":true"), std::string::npos);

  auto popup = olto::page_scripts(web, /*page_popup=*/true);
  EXPECT_EQ(popup.size(), scripts.size() - 1);
}

}  // namespace
