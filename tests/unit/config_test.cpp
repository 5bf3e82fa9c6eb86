/*
 * Checks the reader of the application's configuration document and of its window records, in both
 * object and array form, along with the key matchers, uses_last_url and the shell config reader.
 * required_window, or its array twin, is placed inside config_with to make a minimal document the
 * reader accepts, and each test changes one part of it. outcome and window_outcome reduce a result
 * to "accepted" or the bare message, while to_string adds the line and column. Embedded documents
 * come from the source tree through OLTO_SOURCE_DIR or from the compiled-in resources.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/config.h"
#include "shell/resources.h"

namespace {

using nlohmann::json;
using olto::OltoConfig;
using olto::WindowConfig;

// A window record with exactly its sixteen required keys.
json required_window() {
  // Dropping url_type, url or start_to_tray alone is refused. The other keys of WindowConfig are
  // optional and take defaults.
  return {{"url", "https://chat.example.test/"},
          {"hide_title_bar", false},
          {"fullscreen", false},
          {"maximize", false},
          {"width", 800},
          {"height", 600},
          {"resizable", true},
          {"url_type", "web"},
          {"always_on_top", false},
          {"dark_mode", false},
          {"disabled_web_shortcuts", false},
          {"activation_shortcut", ""},
          {"hide_on_close", false},
          {"incognito", false},
          {"enable_wasm", false},
          {"start_to_tray", false}};
}

// The same record in the array form: the 22 elements up to `start_to_tray`, `title` null.
json required_window_array() {
  // Elements follow declaration order, with url at 0, title at 18 and start_to_tray at 21, so
  // index 21 is the shortest accepted end. Later fields take their defaults.
  return json::parse(R"(["https://chat.example.test/", false, false, false, false, false,
                         800, 600, true, "web", false, false, false, "", false, false,
                         true, false, null, false, false, false])");
}

// The keys are the ones match_platform_key places at positions 0, 1 and 2.
json platform(json macos, json on_linux, json windows) {
  return {{"macos", macos}, {"linux", on_linux}, {"windows", windows}};
}

// Holds the top-level keys a valid object needs in this file's cases; download_dir, basic_auth,
// the multi flags, launch_at_login and content_blocking may be left out.
json config_with(json window) {
  return {{"windows", json::array({window})},
          {"user_agent", platform("mac agent", "linux agent", "windows agent")},
          {"system_tray", platform(false, true, false)},
          {"system_tray_path", "tray.png"},
          {"proxy_url", ""}};
}

// Drops the position so table entries can compare bare messages.
std::string outcome(const std::string& text) {
  auto read = olto::parse_olto_config(text);
  return read ? "accepted" : read.error().message;
}

// If the file is missing, nothing is inserted and the text is empty, so the parse fails with an
// error instead of the test crashing.
std::string source_file(const std::string& relative) {
  std::ifstream in(std::string(OLTO_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Pins the shipped values. The window URL is checked only for its https scheme. Keys absent from
// the document take defaults, such as site_styles true. uses_last_url holds because
// restore_last_url is set, url_type is "web" and incognito is off.
TEST(OltoConfigDocument, EmbeddedDocumentReadsWithItsValues) {
  auto read = olto::parse_olto_config(source_file("assets/olto.json"));
  ASSERT_TRUE(read.ok()) << olto::shell::to_string(read.error());
  const OltoConfig& c = read.value();
  EXPECT_EQ(c.user_agent.on_macos,
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like "
            "Gecko) Version/26.0 Safari/605.1.15");
  EXPECT_EQ(c.user_agent.on_linux,
            "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) "
            "Version/26.0 Safari/605.1.15");
  EXPECT_EQ(c.user_agent.on_windows,
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/147.0.0.0 Safari/537.36");
  EXPECT_FALSE(c.system_tray.on_macos);
  EXPECT_FALSE(c.system_tray.on_linux);
  EXPECT_TRUE(c.system_tray.on_windows);
  EXPECT_EQ(c.system_tray_path, "png/corvanta_512.png");
  EXPECT_EQ(c.proxy_url, "");
  EXPECT_EQ(c.download_dir, "");
  EXPECT_FALSE(c.multi_instance);
  EXPECT_FALSE(c.multi_window);
  EXPECT_FALSE(c.basic_auth);
  EXPECT_FALSE(c.launch_at_login);
  EXPECT_TRUE(c.content_blocking.empty());

  ASSERT_EQ(c.windows.size(), 1u);
  const WindowConfig& w = c.windows[0];
  EXPECT_TRUE(w.url.starts_with("https://")) << w.url;
  EXPECT_EQ(w.width, 1200.0);
  EXPECT_EQ(w.height, 780.0);
  EXPECT_TRUE(w.resizable);
  EXPECT_EQ(w.url_type, "web");
  EXPECT_EQ(w.activation_shortcut, "");
  EXPECT_FALSE(w.hide_title_bar || w.hide_window_decorations || w.fullscreen || w.maximize ||
               w.always_on_top || w.dark_mode || w.disabled_web_shortcuts || w.hide_on_close ||
               w.incognito || w.password_autosave || w.enable_wasm || w.new_window ||
               w.start_to_tray || w.force_internal_navigation || w.enable_find ||
               w.ignore_certificate_errors);
  EXPECT_TRUE(w.restore_last_url);
  EXPECT_EQ(w.internal_url_regex, "");
  EXPECT_EQ(w.zoom, 100u);
  EXPECT_EQ(w.min_width, 0.0);
  EXPECT_EQ(w.min_height, 0.0);
  // Left out of the document: defaults.
  EXPECT_FALSE(w.transparent_title_bar);
  EXPECT_FALSE(w.title.has_value());
  EXPECT_FALSE(w.navigation_buttons);
  EXPECT_FALSE(w.hide_dock_icon);
  EXPECT_TRUE(w.site_styles);
  EXPECT_TRUE(olto::uses_last_url(w));
}

// Builds one document per rule, each a single change away from the valid one.
TEST(OltoConfigDocument, ObjectFormRules) {
  json without_windows = config_with(required_window());
  without_windows.erase("windows");
  json without_agent_and_proxy = config_with(required_window());
  without_agent_and_proxy.erase("user_agent");
  without_agent_and_proxy.erase("proxy_url");
  json partial_agent = config_with(required_window());
  partial_agent["user_agent"].erase("windows");
  json null_proxy = config_with(required_window());
  null_proxy["proxy_url"] = nullptr;
  json no_windows = config_with(required_window());
  no_windows["windows"] = json::array();
  json all_keys = config_with(required_window());
  all_keys.update({{"download_dir", "~/Downloads"},
                   {"basic_auth", true},
                   {"multi_instance", true},
                   {"multi_window", true},
                   {"launch_at_login", true},
                   {"content_blocking", {"a", "b"}}});
  json tray_as_text = config_with(required_window());
  tray_as_text["system_tray"]["linux"] = "yes";

  std::string valid = config_with(required_window()).dump();
  // Removing the closing brace lets extra keys be appended after the originals, so a duplicate is
  // read second.
  std::string body = valid.substr(0, valid.size() - 1);  // without the closing brace

  struct Case {
    std::string text;
    std::string outcome;
  };
  // When several keys are missing, the earliest in declaration order is named, so user_agent is
  // reported before proxy_url. A duplicate known key is refused, but a repeated unknown key such
  // as inject is ignored. A nested record names its own missing key. Trailing white space is fine,
  // but any other trailing text is refused.
  const Case cases[] = {
      {valid, "accepted"},
      {without_windows.dump(), "missing field `windows`"},
      {without_agent_and_proxy.dump(), "missing field `user_agent`"},
      {body + R"(,"proxy_url":"http://127.0.0.1:1"})", "duplicate field `proxy_url`"},
      {body + R"(,"inject":[],"inject":{"a":[1]}})", "accepted"},
      // The missing key of the nested record, not of the list.
      {partial_agent.dump(), "missing field `windows`"},
      {null_proxy.dump(), "invalid type: null, expected a string"},
      {tray_as_text.dump(), "invalid type: string \"yes\", expected a boolean"},
      {no_windows.dump(), "accepted"},
      {all_keys.dump(), "accepted"},
      {valid + " {}", "trailing characters"},
      {valid + "\n\t x", "trailing characters"},
      {valid + " \n\t\r ", "accepted"},
      {R"("windows")", "invalid type: string \"windows\", expected struct OltoConfig"},
      {"17", "invalid type: integer `17`, expected struct OltoConfig"},
      {"null", "invalid type: null, expected struct OltoConfig"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.outcome) << c.text;
}

// The array form takes 5 to 11 elements. After the first five, the values fill download_dir,
// basic_auth, multi_instance, multi_window, launch_at_login and content_blocking by position. The
// error for a short array always names the full count of 11, and a twelfth element counts as
// trailing characters.
TEST(OltoConfigDocument, ArrayFormRules) {
  json four = json::array({json::array({required_window()}),
                           platform("m", "l", "w"), platform(false, false, true), "tray.png"});
  json five = four;
  five.push_back("");
  json eleven = five;
  for (json value : {json(""), json(false), json(false), json(true), json(false), json::array()}) {
    eleven.push_back(value);
  }
  json twelve = eleven;
  twelve.push_back(false);

  EXPECT_EQ(outcome(four.dump()), "invalid length 4, expected struct OltoConfig with 11 elements");
  EXPECT_EQ(outcome(eleven.dump()), "accepted");
  EXPECT_EQ(outcome(twelve.dump()), "trailing characters");

  auto read = olto::parse_olto_config(five.dump());
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->download_dir, "");
  EXPECT_FALSE(read->basic_auth || read->multi_instance || read->multi_window ||
               read->launch_at_login);
  EXPECT_TRUE(read->content_blocking.empty());
  EXPECT_EQ(read->user_agent.on_linux, "l");
  EXPECT_TRUE(read->system_tray.on_windows);

  auto all = olto::parse_olto_config(eleven.dump());
  ASSERT_TRUE(all.ok());
  EXPECT_TRUE(all->multi_window);
}

TEST(OltoConfigDocument, ErrorsSayWhereReadingStopped) {
  auto read = olto::parse_olto_config("{\n  \"proxy_url\": \"\",\n  \"proxy_url\": \"\"\n}");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(olto::shell::to_string(read.error()), "duplicate field `proxy_url` at line 3 column 13");
  auto missing = olto::parse_olto_config("{\n  \"inject\": []\n}");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(olto::shell::to_string(missing.error()), "missing field `windows` at line 3 column 1");
}

// Wraps the window in config_with, so window errors surface through the whole-document reader.
std::string window_outcome(const json& window) {
  auto read = olto::parse_olto_config(config_with(window).dump());
  return read ? "accepted" : read.error().message;
}

TEST(WindowRecord, RequiredKeysOnlyTakeTheDefaults) {
  auto read = olto::parse_olto_config(config_with(required_window()).dump());
  ASSERT_TRUE(read.ok()) << read.error().message;
  const WindowConfig& w = read->windows.at(0);
  EXPECT_TRUE(w.restore_last_url);
  EXPECT_TRUE(w.site_styles);
  EXPECT_EQ(w.zoom, 100u);
  EXPECT_EQ(w.min_width, 0.0);
  EXPECT_EQ(w.min_height, 0.0);
  EXPECT_FALSE(w.title.has_value());
  EXPECT_EQ(w.internal_url_regex, "");
  EXPECT_FALSE(w.transparent_title_bar || w.hide_window_decorations || w.password_autosave ||
               w.new_window || w.force_internal_navigation || w.enable_find ||
               w.navigation_buttons || w.hide_dock_icon || w.ignore_certificate_errors);
}

// A missing key is again named in declaration order, url before start_to_tray. zoom is a u32: -1
// and 4294967296 are out of range, while 4294967295 fits. A float is refused even when whole, like
// 100.0. width takes integers and fractions but not strings, and title takes null. Keys are
// case-sensitive, so an unknown key such as "URL" is ignored. An empty array reports the full 32
// elements.
TEST(WindowRecord, ObjectFormRules) {
  auto with = [](std::initializer_list<std::pair<const char*, json>> changes) {
    json window = required_window();
    for (const auto& [key, value] : changes) window[key] = value;
    return window;
  };
  auto without = [](std::initializer_list<const char*> keys) {
    json window = required_window();
    for (const char* key : keys) window.erase(key);
    return window;
  };
  struct Case {
    json window;
    std::string outcome;
  };
  const Case cases[] = {
      {without({"url_type"}), "missing field `url_type`"},
      {without({"url", "start_to_tray"}), "missing field `url`"},
      {without({"start_to_tray"}), "missing field `start_to_tray`"},
      {with({{"zoom", -1}}), "invalid value: integer `-1`, expected u32"},
      {with({{"zoom", 4294967296}}), "invalid value: integer `4294967296`, expected u32"},
      {with({{"zoom", 100.5}}), "invalid type: floating point `100.5`, expected u32"},
      {with({{"zoom", 100.0}}), "invalid type: floating point `100.0`, expected u32"},
      {with({{"zoom", 4294967295u}}), "accepted"},
      {with({{"width", 1200.5}}), "accepted"},
      {with({{"width", "1200"}}), "invalid type: string \"1200\", expected f64"},
      {with({{"title", nullptr}}), "accepted"},
      {with({{"title", false}}), "invalid type: boolean `false`, expected a string"},
      {with({{"url_type", "file"}}), "accepted"},
      {with({{"URL", 1}}), "accepted"},  // keys are case-sensitive: an unknown key
      {with({{"resizable", nullptr}}), "invalid type: null, expected a boolean"},
      {json::array(), "invalid length 0, expected struct WindowConfig with 32 elements"},
      {"window", "invalid type: string \"window\", expected struct WindowConfig"},
  };
  for (const auto& c : cases) EXPECT_EQ(window_outcome(c.window), c.outcome) << c.window.dump();
}

// A null title and a missing title both read as none, while an empty title stays an empty string.
TEST(WindowRecord, ValuesAsRead) {
  struct Case {
    json title;  // discarded: leave the key out
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {json(json::value_t::discarded), std::nullopt},
      {nullptr, std::nullopt},
      {"", std::string()},
      {"Chat ✓", std::string("Chat ✓")},
  };
  for (const auto& c : cases) {
    json window = required_window();
    // A discarded value means the case leaves the title key out of the record.
    if (!c.title.is_discarded()) window["title"] = c.title;
    window["width"] = 1200;
    window["internal_url_regex"] = R"(^https://(www\.)?example\.test/.*$)";
    auto read = olto::parse_olto_config(config_with(window).dump());
    ASSERT_TRUE(read.ok()) << read.error().message;
    const WindowConfig& w = read->windows.at(0);
    EXPECT_EQ(w.title, c.expected) << window.dump();
    EXPECT_EQ(w.width, 1200.0);
    EXPECT_EQ(w.internal_url_regex, R"(^https://(www\.)?example\.test/.*$)");
  }
}

// A 21-element array is refused, and so is one of 18, because title has no default. The ten
// elements added to reach 32 land by position on fields such as the URL pattern, site_styles,
// zoom, the minimum sizes and ignore_certificate_errors. A 33rd element counts as trailing
// characters. As with the top level, the length error always names 32.
TEST(WindowRecord, ArrayFormRules) {
  json twenty_one = required_window_array();
  twenty_one.erase(21);
  json eighteen = required_window_array();
  eighteen.erase(eighteen.begin() + 18, eighteen.end());
  json thirty_two = required_window_array();
  for (json value : {json(true), json("^x\\.y$"), json(true), json(true), json(true),
                     json(false), json(90), json(300.5), json(200), json(true)}) {
    thirty_two.push_back(value);
  }
  json thirty_three = thirty_two;
  thirty_three.push_back(false);

  EXPECT_EQ(window_outcome(twenty_one),
            "invalid length 21, expected struct WindowConfig with 32 elements");
  // `title` has no default in the array form.
  EXPECT_EQ(window_outcome(eighteen),
            "invalid length 18, expected struct WindowConfig with 32 elements");
  EXPECT_EQ(window_outcome(thirty_three), "trailing characters");

  auto shortest = olto::parse_olto_config(config_with(required_window_array()).dump());
  ASSERT_TRUE(shortest.ok()) << shortest.error().message;
  const WindowConfig& s = shortest->windows.at(0);
  EXPECT_FALSE(s.title.has_value());
  EXPECT_EQ(s.url_type, "web");
  EXPECT_TRUE(s.restore_last_url);
  EXPECT_FALSE(s.force_internal_navigation);
  EXPECT_EQ(s.internal_url_regex, "");
  EXPECT_TRUE(s.site_styles);
  EXPECT_EQ(s.zoom, 100u);

  auto full = olto::parse_olto_config(config_with(thirty_two).dump());
  ASSERT_TRUE(full.ok()) << full.error().message;
  const WindowConfig& f = full->windows.at(0);
  EXPECT_TRUE(f.force_internal_navigation);
  EXPECT_EQ(f.internal_url_regex, "^x\\.y$");
  EXPECT_FALSE(f.site_styles);
  EXPECT_EQ(f.zoom, 90u);
  EXPECT_EQ(f.min_width, 300.5);
  EXPECT_EQ(f.min_height, 200.0);
  EXPECT_TRUE(f.ignore_certificate_errors);
}

// Every entry of windows is read, and one bad entry, here an empty object, fails the whole
// document with its first missing key, url.
TEST(WindowRecord, EveryRecordOfTheListIsRead) {
  json second = required_window();
  second["url"] = "index.html";
  second["url_type"] = "local";
  json config = config_with(required_window());
  config["windows"].push_back(second);
  auto read = olto::parse_olto_config(config.dump());
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read->windows.size(), 2u);
  EXPECT_EQ(read->windows[1].url_type, "local");

  config["windows"].push_back(json::object());
  EXPECT_EQ(outcome(config.dump()), "missing field `url`");
}

// The matchers return declaration positions, which are also the array-form indexes. Unknown or
// differently cased keys give none. The describe functions supply the "struct X" text used in
// messages.
TEST(ConfigKeys, MatchersGiveDeclarationPositions) {
  EXPECT_EQ(olto::match_olto_config_key("windows"), 0u);
  EXPECT_EQ(olto::match_olto_config_key("content_blocking"), 10u);
  EXPECT_EQ(olto::match_olto_config_key("inject"), std::nullopt);
  EXPECT_EQ(olto::match_window_config_key("url"), 0u);
  EXPECT_EQ(olto::match_window_config_key("title"), 18u);
  EXPECT_EQ(olto::match_window_config_key("start_to_tray"), 21u);
  EXPECT_EQ(olto::match_window_config_key("ignore_certificate_errors"), 31u);
  EXPECT_EQ(olto::match_window_config_key("Url"), std::nullopt);
  EXPECT_EQ(olto::match_platform_key("macos"), 0u);
  EXPECT_EQ(olto::match_platform_key("linux"), 1u);
  EXPECT_EQ(olto::match_platform_key("windows"), 2u);
  EXPECT_EQ(olto::describe_olto_config(), "struct OltoConfig");
  EXPECT_EQ(olto::describe_window_config(), "struct WindowConfig");
  EXPECT_EQ(olto::describe_platform_specific(), "struct PlatformSpecific");
}

// All three conditions are needed: restore_last_url set, url_type "web" and incognito off.
// Breaking any one of them gives false.
TEST(ConfigKeys, LastAddressNeedsWebRestoreAndNoIncognito) {
  struct Case {
    bool restore;
    const char* url_type;
    bool incognito;
    bool uses;
  };
  const Case cases[] = {
      {true, "web", false, true},
      {false, "web", false, false},
      {true, "local", false, false},
      {true, "web", true, false},
  };
  for (const auto& c : cases) {
    WindowConfig w;
    w.restore_last_url = c.restore;
    w.url_type = c.url_type;
    w.incognito = c.incognito;
    EXPECT_EQ(olto::uses_last_url(w), c.uses) << c.url_type << c.restore << c.incognito;
  }
}

// The reader extracts the four named fields and keeps the whole parsed document, so other settings
// are read through document.
TEST(ShellConfigDocument, EmbeddedDocumentReads) {
  auto text = olto::shell::embedded_text("/olto/assets/shell.json");
  ASSERT_TRUE(text.ok()) << text.error();
  auto read = olto::parse_shell_config(*text);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->product_name, std::optional<std::string>("corvanta"));
  EXPECT_EQ(read->identifier, "com.olto.af31122");
  EXPECT_EQ(read->version, "1.0.0");
  EXPECT_EQ(read->main_binary_name, "olto-corvanta");
  EXPECT_EQ(read->document["build"]["frontendDist"], "../dist");
  EXPECT_EQ(read->document["app"]["withGlobalShell"], false);
  EXPECT_EQ(read->document["bundle"]["resources"], json::array({"png/corvanta_512.png"}));
}

// identifier, version and mainBinaryName are required, while an absent productName reads as none.
// Positions count columns from 1. The missing identifier is reported at column 36, the closing
// brace. The stray comma sits at column 57, after the 55-character object and a space. The
// duplicate stops at column 32, the closing quote of the second "identifier".
TEST(ShellConfigDocument, Refusals) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"identifier":"a.b","version":"1","mainBinaryName":"x"})", nullptr},
      {R"({"version":"1","mainBinaryName":"x"})", "missing field `identifier` at line 1 column 36"},
      {R"({"identifier":"a.b","version":"1","mainBinaryName":"x"} ,)",
       "trailing characters at line 1 column 57"},
      {R"({"identifier":"a.b","identifier":"c.d","version":"1","mainBinaryName":"x"})",
       "duplicate field `identifier` at line 1 column 32"},
  };
  for (const auto& c : cases) {
    auto read = olto::parse_shell_config(c.text);
    if (!c.error) {
      EXPECT_TRUE(read.ok()) << c.text;
      EXPECT_FALSE(read->product_name.has_value());
    } else {
      ASSERT_FALSE(read.ok()) << c.text;
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

}  // namespace
