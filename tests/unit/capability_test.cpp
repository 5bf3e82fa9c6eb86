// Capabilities: parsing the documents, naming permissions, and deciding which pages of
// which windows may send which commands.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/bridge/capability.h"
#include "shell/resources.h"

namespace olto::shell {
namespace {

// A bare command maps to "allow-" or "deny-" plus its name with underscores turned into hyphens,
// so set_dock_badge_label becomes allow-set-dock-badge-label. "plugin:P|cmd" splits at the bar.
// The window, webview and path plugins gain a "core:" prefix, while shell and notification use the
// plugin name alone, so plugin:window|close becomes core:window:allow-close. An empty name, an
// empty plugin or command part, a colon form without "plugin:", or a bar without that prefix gives
// no permission at all.
TEST(CommandPermission, NamesThePermissionEachCommandNeeds) {
  struct Case {
    const char* command;
    std::optional<std::string> allow;
    std::optional<std::string> deny;
  } cases[] = {
      {"set_zoom", "allow-set-zoom", "deny-set-zoom"},
      {"set_dock_badge_label", "allow-set-dock-badge-label", "deny-set-dock-badge-label"},
      {"quit_app", "allow-quit-app", "deny-quit-app"},
      {"plugin:window|toggle_maximize", "core:window:allow-toggle-maximize", "core:window:deny-toggle-maximize"},
      {"plugin:window|close", "core:window:allow-close", "core:window:deny-close"},
      {"plugin:webview|internal_toggle_devtools", "core:webview:allow-internal-toggle-devtools",
       "core:webview:deny-internal-toggle-devtools"},
      {"plugin:path|resolve_directory", "core:path:allow-resolve-directory", "core:path:deny-resolve-directory"},
      {"plugin:shell|open", "shell:allow-open", "shell:deny-open"},
      {"plugin:notification|notify", "notification:allow-notify", "notification:deny-notify"},
      {"", std::nullopt, std::nullopt},
      {"plugin:", std::nullopt, std::nullopt},
      {"plugin:window", std::nullopt, std::nullopt},
      {"plugin:|close", std::nullopt, std::nullopt},
      {"plugin:window|", std::nullopt, std::nullopt},
      {"shell:open", std::nullopt, std::nullopt},
      {"a|b", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(command_permission(c.command), c.allow);
    EXPECT_EQ(command_denial(c.command), c.deny);
  }
}

// Patterns match the whole label and are case-sensitive. Each '*' matches any run, including an
// empty one, so "olto-*" accepts "olto-" but not "olto". The text between stars must appear in
// order, and the text after the last star must end the label: "a*b" matches "abcb" but not "abc".
// An empty pattern matches only an empty label.
TEST(LabelPattern, StarMatchesAnyRunOfCharacters) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  } cases[] = {
      {"olto", "olto", true},         {"olto", "olto-1", false},      {"olto", "Olto", false},
      {"olto-*", "olto-1", true},     {"olto-*", "olto-popup-3", true}, {"olto-*", "olto-", true},
      {"olto-*", "olto", false},      {"olto-*", "xolto-1", false},   {"*", "", true},
      {"*", "anything", true},        {"a*b*c", "axxbyyc", true},     {"a*b*c", "axxbyy", false},
      {"a*b", "ab", true},            {"a*b", "abcb", true},          {"a*b", "abc", false},
      {"", "", true},                 {"", "olto", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.label);
    EXPECT_EQ(label_pattern_matches(c.pattern, c.label), c.matches);
  }
}

// Loads and parses the capability document built into the resources. It uses EXPECT because
// gtest's ASSERT cannot appear in a function that returns a value. On failure it reports the error
// and returns an empty Capability, so callers still run.
Capability embedded_document() {
  auto text = embedded_text("/olto/assets/olto-capability.json");
  EXPECT_TRUE(text.ok());
  // Parsing an empty text when the resource is missing makes the parse fail visibly instead of
  // dereferencing an error result.
  auto capability = capability_parse(text.ok() ? *text : "");
  EXPECT_TRUE(capability.ok()) << capability.error();
  return capability.ok() ? *capability : Capability{};
}

// Only the first and last of the 32 permissions are pinned, so changes in the middle surface
// through the count. With local set and no remote URLs, the document covers only the application's
// own pages.
TEST(CapabilityParse, ReadsTheEmbeddedDocument) {
  Capability capability = embedded_document();
  EXPECT_EQ(capability.identifier, "olto-capability");
  EXPECT_EQ(capability.description, "Capability for the olto app.");
  EXPECT_EQ(capability.webviews, (std::vector<std::string>{"olto", "olto-*"}));
  ASSERT_EQ(capability.permissions.size(), 32u);
  EXPECT_EQ(capability.permissions.front(), "allow-download-file");
  EXPECT_EQ(capability.permissions.back(), "core:path:default");
  EXPECT_TRUE(capability.local);
  EXPECT_TRUE(capability.remote_urls.empty());
}

// A capability may turn local off and list remote URL patterns. Each refused text is non-JSON, not
// an object, lacks identifier or permissions, or gives a key the wrong shape: an identifier that
// is not a string, permissions or webviews that are not arrays of strings, a local that is not a
// boolean, or remote urls that are not strings.
TEST(CapabilityParse, ReadsRemoteAndLocalAndRefusesMalformedDocuments) {
  auto remote = capability_parse(
      R"({"identifier": "x", "webviews": ["a"], "permissions": ["allow-a"], "local": false,
          "remote": {"urls": ["https://example.com/*"]}})");
  ASSERT_TRUE(remote.ok()) << remote.error();
  EXPECT_FALSE(remote->local);
  EXPECT_EQ(remote->remote_urls, (std::vector<std::string>{"https://example.com/*"}));

  const char* refused[] = {
      "not json",
      "[]",
      R"({"permissions": []})",
      R"({"identifier": 5, "permissions": []})",
      R"({"identifier": "x"})",
      R"({"identifier": "x", "permissions": "allow-a"})",
      R"({"identifier": "x", "permissions": [1]})",
      R"({"identifier": "x", "permissions": [], "webviews": "olto"})",
      R"({"identifier": "x", "permissions": [], "local": "yes"})",
      R"({"identifier": "x", "permissions": [], "remote": {"urls": [7]}})",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(capability_parse(text).ok());
  }
}

// The application's capabilities as start-up leaves them: the embedded document, and the
// run-time copy that grants the same to the configured web origin.
class CapabilitySetTest : public ::testing::Test {
 protected:
  // The second capability copies the embedded one and changes only its identifier, its local flag
  // and its remote patterns. The identifiers must differ, because add refuses an identifier
  // already taken. ASSERT stops a failed setup before any grant is checked.
  void SetUp() override {
    Capability local = embedded_document();
    Capability remote = local;
    remote.identifier = "olto-configured-origins";
    remote.local = false;
    remote.remote_urls = {"https://chat.corvanta.com/*", "http://127.0.0.1:8080/*"};
    ASSERT_TRUE(set_.add(local).ok());
    auto added = set_.add(remote);
    ASSERT_TRUE(added.ok()) << added.error();
  }
  // gtest builds a fresh fixture for each TEST_F, so every test starts from these two capabilities
  // only.
  CapabilitySet set_;
};

TEST_F(CapabilitySetTest, GrantsByWindowLabelAndPageOrigin) {
  struct Case {
    const char* command;
    const char* label;
    const char* url;
    bool allowed;
  } cases[] = {
      // The application's own pages and the configured origin, in every "olto" window.
      {"set_zoom", "olto", "olto://localhost/index.html", true},
      {"set_zoom", "olto", "https://chat.corvanta.com/c/42?x=1#y", true},
      {"set_zoom", "olto", "https://chat.corvanta.com:443/", true},
      {"set_zoom", "olto", "http://127.0.0.1:8080/page", true},
      {"download_file", "olto-popup-3", "https://chat.corvanta.com/", true},
      {"plugin:window|set_fullscreen", "olto-popup-3", "https://chat.corvanta.com/", true},
      {"plugin:window|close", "olto-2", "https://chat.corvanta.com/", true},
      {"plugin:shell|open", "olto", "https://chat.corvanta.com/", true},
      {"plugin:webview|internal_toggle_devtools", "olto", "olto://localhost/", true},
      // Permission sets grant the plugin's listed commands only.
      {"plugin:notification|request_permission", "olto", "https://chat.corvanta.com/", true},
      {"plugin:notification|get_active", "olto", "https://chat.corvanta.com/", true},
      {"plugin:notification|remove_active", "olto", "https://chat.corvanta.com/", false},
      {"plugin:path|resolve_directory", "olto", "https://chat.corvanta.com/", true},
      {"plugin:path|write_file", "olto", "https://chat.corvanta.com/", false},
      // Of the shell's process commands only open is granted.
      {"plugin:shell|execute", "olto", "https://chat.corvanta.com/", false},
      {"plugin:shell|spawn", "olto", "https://chat.corvanta.com/", false},
      // Commands nobody granted, and malformed names.
      {"frobnicate", "olto", "https://chat.corvanta.com/", false},
      {"plugin:window|set_title", "olto", "https://chat.corvanta.com/", false},
      {"plugin:window", "olto", "https://chat.corvanta.com/", false},
      // Origins that no capability covers.
      {"set_zoom", "olto", "https://evil.example/", false},
      {"set_zoom", "olto", "https://chat.corvanta.com.evil.example/", false},
      {"set_zoom", "olto", "https://sub.chat.corvanta.com/", false},
      {"set_zoom", "olto", "http://chat.corvanta.com/", false},
      {"set_zoom", "olto", "https://chat.corvanta.com:8443/", false},
      {"set_zoom", "olto", "http://127.0.0.1:8081/", false},
      {"set_zoom", "olto", "olto://localhost:1234/", false},
      {"set_zoom", "olto", "olto://otherhost/", false},
      {"set_zoom", "olto", "about:blank", false},
      {"set_zoom", "olto", "", false},
      {"set_zoom", "olto", "not an address", false},
      // Windows that no capability names.
      {"set_zoom", "main", "https://chat.corvanta.com/", false},
      {"set_zoom", "olto2", "olto://localhost/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " from " + c.label + " at " + c.url);
    EXPECT_EQ(set_.allows(c.command, c.label, c.url), c.allowed);
  }
}

// A denial wins only where its own capability covers the call. A popup window at the configured
// origin loses set_zoom and close even though other capabilities grant them. The same window on a
// local page, a non-popup window, and commands the refusal does not name all stay allowed.
TEST_F(CapabilitySetTest, ARefusalInACoveringCapabilityWins) {
  Capability refusing;
  refusing.identifier = "no-zoom-in-popups";
  refusing.webviews = {"olto-popup-*"};
  refusing.permissions = {"deny-set-zoom", "core:window:deny-close"};
  refusing.local = false;
  refusing.remote_urls = {"https://chat.corvanta.com/*"};
  ASSERT_TRUE(set_.add(refusing).ok());

  EXPECT_FALSE(set_.allows("set_zoom", "olto-popup-1", "https://chat.corvanta.com/"));
  EXPECT_FALSE(set_.allows("plugin:window|close", "olto-popup-1", "https://chat.corvanta.com/"));
  EXPECT_TRUE(set_.allows("set_zoom", "olto-1", "https://chat.corvanta.com/"));
  EXPECT_TRUE(set_.allows("set_zoom", "olto-popup-1", "olto://localhost/"));
  EXPECT_TRUE(set_.allows("download_file", "olto-popup-1", "https://chat.corvanta.com/"));
}

// Builds an otherwise complete capability for the "olto" window, so each add fails on one fault.
TEST_F(CapabilitySetTest, RefusesBrokenCapabilities) {
  auto with = [](std::string identifier, std::vector<std::string> permissions,
                 std::vector<std::string> remote) {
    Capability c;
    c.identifier = std::move(identifier);
    c.webviews = {"olto"};
    c.permissions = std::move(permissions);
    c.remote_urls = std::move(remote);
    return c;
  };
  // The refusals cover a taken identifier, an empty identifier, a permission that is neither
  // allow- nor deny- form, an empty command after the prefix, uppercase letters, an unknown
  // permission set, a host wildcard and a fixed URL path. The final check shows that none of the
  // refused capabilities granted "a".
  EXPECT_FALSE(set_.add(with("olto-capability", {"allow-a"}, {})).ok());  // identifier taken
  EXPECT_FALSE(set_.add(with("", {"allow-a"}, {})).ok());
  EXPECT_FALSE(set_.add(with("x1", {"frobnicate"}, {})).ok());
  EXPECT_FALSE(set_.add(with("x2", {"allow-"}, {})).ok());
  EXPECT_FALSE(set_.add(with("x3", {"allow-Set-Zoom"}, {})).ok());
  EXPECT_FALSE(set_.add(with("x4", {"shell:default"}, {})).ok());  // no such set
  EXPECT_FALSE(set_.add(with("x5", {"allow-a"}, {"https://*.example.com/*"})).ok());
  EXPECT_FALSE(set_.add(with("x6", {"allow-a"}, {"https://example.com/path"})).ok());
  // A refused capability leaves nothing behind.
  EXPECT_FALSE(set_.allows("a", "olto", "https://example.com/"));
}

}  // namespace
}  // namespace olto::shell
