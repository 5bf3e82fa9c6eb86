/*
 * Checks the ordered script plan a window gets and the compiled scripts built from it.
 * page_script_plan gives each script's name and all-frames flag from a WindowConfig. page_scripts
 * returns the sources, led by a configuration script, so compiled script i+1 lines up with plan
 * entry i. When page_popup is false, one more script follows the first. The tests pin the fixed
 * order, the entries that local pages and find add, and where the page-popup record goes.
 */
#include "app/page_scripts.h"

#include <gtest/gtest.h>

namespace {

// Flattens the plan to names and marks all-frames scripts with a trailing '*', so one vector
// comparison checks both order and frame scope.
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

  // Starting from a copy means only url_type and enable_find differ; together they add 'find'
  // after inject_style and 'shell_alias' last, and every other script keeps its place.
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
  // rfind from position 0 only tests for a prefix: the configuration assignment must open the very
  // first script.
  EXPECT_EQ(scripts.front().source.rfind("window.oltoConfig = {", 0), 0u);
  EXPECT_NE(scripts.front().source.find("\"page_popup\":true"), std::string::npos);
}

// A script left out of the build would otherwise only show as a feature that quietly
// stops working in the pages.
TEST(PageScripts, EveryPlannedScriptIsCompiledIn) {
  olto::WindowConfig everything;
  everything.url = "index.html";
  everything.url_type = "local";
  everything.enable_find = true;
  const auto plan = olto::page_script_plan(everything);
  const auto scripts = olto::page_scripts(everything, /*page_popup=*/true);
  // The configuration script sits ahead of the plan, so the compiled list is exactly one longer
  // and entry i of the plan is script i+1.
  ASSERT_EQ(scripts.size(), plan.size() + 1);
  for (std::size_t i = 0; i < plan.size(); ++i) {
    EXPECT_FALSE(scripts[i + 1].source.empty()) << plan[i].name;
    EXPECT_EQ(scripts[i + 1].all_frames, plan[i].all_frames) << plan[i].name;
  }
}

// The engine runs a page-requested window's documents with its opener's scripts, so every
// window's second script gives a document opened by a page the page-requested record.
TEST(PageScripts, DocumentsOpenedByAPageTakeThePageRequestedRecord) {
  olto::WindowConfig web;
  web.url_type = "web";
  auto scripts = olto::page_scripts(web, /*page_popup=*/false);
  ASSERT_GE(scripts.size(), 2u);
  // Without page_popup the first configuration carries no page_popup key at all; the second script
  // assigns a record with page_popup true only when the top window has an opener.
  EXPECT_EQ(scripts[0].source.find("page_popup"), std::string::npos);
  EXPECT_TRUE(scripts[1].all_frames);
  EXPECT_NE(scripts[1].source.find("if (window.top.opener) window.oltoConfig = {"), std::string::npos);
  EXPECT_NE(scripts[1].source.find("\"page_popup\":true"), std::string::npos);

  auto popup = olto::page_scripts(web, /*page_popup=*/true);
  // With page_popup true that conditional second script is not emitted, leaving one script fewer.
  EXPECT_EQ(popup.size(), scripts.size() - 1);
}

}  // namespace
