// The page's own theme detection in a real webview: which marks on the document count, how
// changes are gathered, and what it sends to the native side.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "support/page_eval.h"
#include "support/page_server.h"
#include "support/script_window.h"

namespace olto::test {
namespace {

using nlohmann::json;

// Past the 200 ms quiet period of a change, anything the script would send has been sent.
constexpr double kPastQuietPeriod = 0.5;

class ThemeRefresh : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gtk_init(nullptr, nullptr);
    server_ = std::make_unique<PageServer>("127.0.0.1");
  }
  static void TearDownTestSuite() { server_.reset(); }

  static ScriptWindowOptions options() {
    ScriptWindowOptions options;
    options.config = {{"url", server_->url("/")}, {"url_type", "web"}};
    options.main_frame_scripts = {"native_handle", "theme_refresh"};
    return options;
  }

  static std::vector<std::string> modes(const ScriptWindow& window) {
    std::vector<std::string> out;
    for (const auto& c : window.commands_named("update_theme_mode")) out.push_back(c.args.value("mode", "?"));
    return out;
  }

  static void run(ScriptWindow& window, const std::string& body) {
    auto result = run_in_page(window.view(), body);
    ASSERT_TRUE(result.ok()) << result.error();
  }

  // Waits until the page's first check (500 ms after DOMContentLoaded) has run: the page
  // fires its timers in the order they fall due, and this one, set after DOMContentLoaded
  // with a longer delay, falls due later however busy the machine is.
  static void past_first_check(ScriptWindow& window) { run(window, "await new Promise((r) => setTimeout(r, 600));"); }

  static std::unique_ptr<PageServer> server_;
};

std::unique_ptr<PageServer> ThemeRefresh::server_;

TEST_F(ThemeRefresh, TheFirstCheckReportsTheMarksThePageStartsWith) {
  const struct {
    const char* html_attributes;
    const char* body_attributes;
    std::vector<std::string> expected;
  } cases[] = {
      {"class='dark'", "", {"dark"}},
      {"", "class='light'", {"light"}},
      {"data-theme='dark'", "", {"dark"}},
      {"", "data-theme='light'", {"light"}},
      {"class='dark'", "data-theme='light'", {"dark"}},  // dark wins
      {"style='color-scheme: dark'", "", {"dark"}},
      {"", "style='color-scheme: dark'", {}},  // only the root's inline style counts
      {"class='darker theme-dark'", "", {}},
      {"data-theme='Dark'", "", {}},
      {"", "", {}},
  };
  ScriptWindow window(options());
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.html_attributes) + " / " + c.body_attributes);
    const std::string path = "/marks" + std::to_string(n++);
    server_->add(path, std::string("<!doctype html><html ") + c.html_attributes + "><title>t</title><body " +
                           c.body_attributes + "><p>chat</p></body></html>");
    window.clear_commands();
    ASSERT_TRUE(window.load(server_->url(path)));
    if (!c.expected.empty()) {
      ASSERT_TRUE(wait_until([&] { return !modes(window).empty(); }));
    }
    past_first_check(window);
    EXPECT_EQ(modes(window), c.expected);
  }
}

TEST_F(ThemeRefresh, ABurstOfChangesOnTheRootOrBodyGivesOneCheckAfterItsEnd) {
  server_->add("/plain", "<!doctype html><title>t</title><body><p>chat</p></body>");
  ScriptWindow window(options());
  ASSERT_TRUE(window.load(server_->url("/plain")));
  past_first_check(window);
  ASSERT_EQ(modes(window), std::vector<std::string>{});

  // Ten changes 15 ms apart, ending on dark. Each gap falls due before the quiet period that
  // the change before it started, so the page sees one burst however busy the machine is.
  run(window, R"(
    const root = document.documentElement;
    for (let i = 0; i < 10; i++) {
      root.classList.toggle('light', i % 2 === 0);
      root.classList.toggle('dark', i % 2 === 1);
      await new Promise((r) => setTimeout(r, 15));
    })");
  ASSERT_TRUE(wait_until([&] { return !modes(window).empty(); }));
  spin_for(kPastQuietPeriod);
  EXPECT_EQ(modes(window), std::vector<std::string>{"dark"});

  // An attribute of the body; the same mode again is sent again.
  window.clear_commands();
  run(window, "document.body.setAttribute('data-theme', 'dark');");
  ASSERT_TRUE(wait_until([&] { return !modes(window).empty(); }));
  EXPECT_EQ(modes(window), std::vector<std::string>{"dark"});

  // Changes below the body are not watched; taking every mark away sends nothing.
  window.clear_commands();
  run(window, R"(
    document.querySelector('p').className = 'light';
    document.documentElement.className = '';
    document.body.removeAttribute('data-theme');)");
  spin_for(kPastQuietPeriod);
  EXPECT_EQ(modes(window), std::vector<std::string>{});
}

// A page with marks is checked at once when the desktop's scheme changes. A page without
// marks sends nothing then; once it marks its theme (here by a script setting the root's
// inline color-scheme), it follows the scheme too.
TEST_F(ThemeRefresh, AChangeOfTheDesktopSchemeChecksAtOnce) {
  server_->add("/light", "<!doctype html><html class='light'><title>t</title><body><p>chat</p></body></html>");
  server_->add("/unmarked", "<!doctype html><title>t</title><body><p>chat</p></body>");
  GtkSettings* settings = gtk_settings_get_default();
  const auto prefer_dark = [settings](bool dark) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  };
  prefer_dark(false);
  ScriptWindow window(options());
  ASSERT_TRUE(window.load(server_->url("/light")));
  ASSERT_TRUE(wait_until([&] { return !modes(window).empty(); }));
  window.clear_commands();
  prefer_dark(true);
  ASSERT_TRUE(wait_until([&] { return !modes(window).empty(); }));
  EXPECT_EQ(modes(window), std::vector<std::string>{"light"});

  ASSERT_TRUE(window.load(server_->url("/unmarked")));
  past_first_check(window);
  window.clear_commands();
  prefer_dark(false);
  spin_for(kPastQuietPeriod);
  EXPECT_EQ(modes(window), std::vector<std::string>{});
  run(window, "document.documentElement.style.colorScheme = 'dark';");
  ASSERT_TRUE(wait_until([&] { return !modes(window).empty(); }));
  EXPECT_EQ(modes(window), std::vector<std::string>{"dark"});
  window.clear_commands();
  prefer_dark(true);
  ASSERT_TRUE(wait_until([&] { return !modes(window).empty(); }));
  EXPECT_EQ(modes(window), std::vector<std::string>{"dark"});
  prefer_dark(false);
}

}  // namespace
}  // namespace olto::test
