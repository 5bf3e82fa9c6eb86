/*
 * Checks page_config_script, which writes a window record as window.oltoConfig = followed by a
 * compact JSON object whose members are sorted by name. The record comes from assets/olto.json in
 * the source tree, so the expected text follows that file. Passing true adds the page_popup
 * member, and a record that cannot be written as JSON text yields an empty object instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/page_config.h"

namespace {

using nlohmann::json;
using olto::page_config_script;
using olto::WindowConfig;

const std::string kPrefix = "window.oltoConfig = ";

// Takes the first window of the file. A parse failure is recorded, but a default WindowConfig is
// returned so the calling test can still run; at(0) throws if the file lists no windows.
WindowConfig embedded_window() {
  std::ifstream in(std::string(OLTO_SOURCE_DIR) + "/assets/olto.json");
  std::stringstream text;
  text << in.rdbuf();
  auto config = olto::parse_olto_config(text.str());
  EXPECT_TRUE(config.ok());
  return config.ok() ? config->windows.at(0) : WindowConfig{};
}

// The object text of a script, checked to be what the page will parse.
std::string object_text(const std::string& script) {
  // Checked with EXPECT so a wrong prefix is reported, while the prefix length is cut off either
  // way.
  EXPECT_TRUE(script.starts_with(kPrefix)) << script;
  return script.substr(kPrefix.size());
}

std::vector<std::string> member_names(const std::string& script) {
  std::vector<std::string> names;
  // Parsed with the order of the text kept.
  auto object = nlohmann::ordered_json::parse(object_text(script));
  for (const auto& [key, value] : object.items()) names.push_back(key);
  return names;
}

TEST(PageConfig, EmbeddedRecordAsThePageGetsIt) {
  WindowConfig window = embedded_window();
  std::string script = page_config_script(window, false);
  // Sizes are floats written with .0, zoom is an integer, and an unset title is null. The url is
  // spliced in from the record, not fixed here.
  EXPECT_EQ(script,
            kPrefix +
                R"({"activation_shortcut":"","always_on_top":false,"dark_mode":false,)"
                R"("disabled_web_shortcuts":false,"enable_find":false,"enable_wasm":false,)"
                R"("force_internal_navigation":false,"fullscreen":false,"height":780.0,)"
                R"("hide_dock_icon":false,"hide_on_close":false,"hide_title_bar":false,)"
                R"("hide_window_decorations":false,"ignore_certificate_errors":false,)"
                R"("incognito":false,"internal_url_regex":"","maximize":false,"min_height":0.0,)"
                R"("min_width":0.0,"navigation_buttons":false,"new_window":false,)"
                R"("password_autosave":false,"resizable":true,"restore_last_url":true,)"
                R"("site_styles":true,"start_to_tray":false,"title":null,)"
                R"("transparent_title_bar":false,"url":")" +
                window.url + R"(","url_type":"web","width":1200.0,"zoom":100})");
  EXPECT_EQ(member_names(script).size(), 32u);
}

TEST(PageConfig, SerializedRecordHasAllMembers) {
  WindowConfig window = embedded_window();
  json value = olto::serialize_window_config(window);
  ASSERT_TRUE(value.is_object());
  EXPECT_EQ(value.size(), 32u);
  EXPECT_TRUE(value["title"].is_null());
  EXPECT_TRUE(value["zoom"].is_number_unsigned());
  EXPECT_TRUE(value["width"].is_number_float());
}

// page_popup is placed by name, between new_window and password_autosave at index 21, so the 33
// names stay sorted.
TEST(PageConfig, PagePopupOnlyInPageRequestedWindows) {
  WindowConfig window = embedded_window();
  std::vector<std::string> popup = member_names(page_config_script(window, true));
  ASSERT_EQ(popup.size(), 33u);
  EXPECT_EQ(popup[20], "new_window");
  EXPECT_EQ(popup[21], "page_popup");
  EXPECT_EQ(popup[22], "password_autosave");
  EXPECT_EQ(popup.back(), "zoom");
  EXPECT_TRUE(std::is_sorted(popup.begin(), popup.end()));
  EXPECT_EQ(json::parse(object_text(page_config_script(window, true)))["page_popup"], true);
  EXPECT_FALSE(json::parse(object_text(page_config_script(window, false))).contains("page_popup"));
}

// Each case alters one field of a fresh record and looks for the member written as "name":value in
// the script text; site_styles is written true even when the field is false.
TEST(PageConfig, MemberValues) {
  struct Case {
    const char* name;
    void (*change)(WindowConfig&);
    const char* member;
    const char* text;  // the member's value as written
  };
  const Case cases[] = {
      {"site styles are always on", [](WindowConfig& w) { w.site_styles = false; },
       "site_styles", "true"},
      {"empty title stays a text", [](WindowConfig& w) { w.title = ""; }, "title", R"("")"},
      {"missing title is null", [](WindowConfig& w) { w.title.reset(); }, "title", "null"},
      {"non-ASCII title as is", [](WindowConfig& w) { w.title = "Чат ✓ 聊天"; }, "title",
       R"("Чат ✓ 聊天")"},
      {"backslashes doubled, slashes kept",
       [](WindowConfig& w) { w.internal_url_regex = R"(^https://(www\.)?x\.test/\d+$)"; },
       "internal_url_regex", R"("^https://(www\\.)?x\\.test/\\d+$")"},
      {"quotes and control characters escaped",
       [](WindowConfig& w) { w.activation_shortcut = "a\"b\n\x02"; }, "activation_shortcut",
       R"("a\"b\n\u0002")"},
      {"fractional size", [](WindowConfig& w) { w.width = 1200.5; }, "width", "1200.5"},
      {"whole minimum size", [](WindowConfig& w) { w.min_height = 300; }, "min_height", "300.0"},
      {"zoom is an integer", [](WindowConfig& w) { w.zoom = 4294967295u; }, "zoom", "4294967295"},
      {"false stays false", [](WindowConfig& w) { w.restore_last_url = false; },
       "restore_last_url", "false"},
  };
  for (const auto& c : cases) {
    WindowConfig window = embedded_window();
    c.change(window);
    std::string script = page_config_script(window, false);
    std::string needle = std::string("\"") + c.member + "\":" + c.text;
    EXPECT_NE(script.find(needle), std::string::npos) << c.name << "\n" << script;
    // Whatever the texts hold, the page can parse the object.
    json parsed;
    EXPECT_NO_THROW(parsed = json::parse(object_text(script))) << c.name;
  }
}

TEST(PageConfig, UnwritableRecordGivesAnEmptyObject) {
  WindowConfig window = embedded_window();
  // A URL that is not valid UTF-8 makes the whole record unwritable, so the script carries {} even
  // when page_popup is asked for.
  window.url = "https://x.test/\xff";
  EXPECT_EQ(page_config_script(window, true), kPrefix + "{}");
}

}  // namespace
