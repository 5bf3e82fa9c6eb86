// Pages reading the clipboard in the program's own window: only the read that completes
// the user's own Ctrl+V goes through, and only on the program's own pages. Keys are
// pressed for real through the X server.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/desktop_clipboard.h"
#include "support/http_server.h"
#include "support/key_presses.h"
#include "support/page_eval.h"
#include "support/program_window.h"
#include "support/window_manager.h"

namespace olto::test {
namespace {

using nlohmann::json;

// A field where the engine's own paste is refused, so that the page's paste completion
// reads the clipboard itself, and one where the engine pastes.
std::string paste_page() {
  return std::string("<!doctype html><title>paste</title><script>") + kKeyMarkerWatcher + R"(</script>
<body><input id="completed"><input id="engine">
<script>
document.addEventListener('keydown', (e) => {
  if (e.ctrlKey && e.key === 'v' && document.activeElement.id === 'completed') e.preventDefault();
});
</script></body>)";
}

const char* const kScriptedRead =
    "try { return 'read ' + await navigator.clipboard.readText(); } catch (e) { return 'refused'; }";

class ClipboardConsent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    window_manager_ = std::make_unique<test::WindowManager>();
    ASSERT_TRUE(window_manager_->ready()) << window_manager_->error();
    server_ = std::make_unique<test::TestHttpServer>();
    server_->add_page("/paste", paste_page());
    other_ = std::make_unique<test::TestHttpServer>("127.0.0.2");
    other_->add_page("/paste", paste_page());
  }
  static void TearDownTestSuite() {
    other_.reset();
    server_.reset();
    window_manager_.reset();
  }

  static json page(ProgramWindow& window, const std::string& body) {
    auto result = run_in_page(window.view(), body);
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : json();
  }

  static void paste_into(ProgramWindow& window, const std::string& id) {
    ASSERT_EQ(page(window, "document.getElementById('" + id + "').focus(); return true;"), json(true));
    auto pressed = window.keys().press({"ctrl+v"});
    ASSERT_TRUE(pressed.ok()) << pressed.error();
  }

  static json value_of(ProgramWindow& window, const std::string& id) {
    return page(window, "return document.getElementById('" + id + "').value;");
  }

  static std::unique_ptr<test::WindowManager> window_manager_;
  static std::unique_ptr<test::TestHttpServer> server_;
  static std::unique_ptr<test::TestHttpServer> other_;
};

std::unique_ptr<test::WindowManager> ClipboardConsent::window_manager_;
std::unique_ptr<test::TestHttpServer> ClipboardConsent::server_;
std::unique_ptr<test::TestHttpServer> ClipboardConsent::other_;

TEST_F(ClipboardConsent, OnlyTheReadThatCompletesTheUsersPasteGoesThrough) {
  ProgramWindow window(server_->url("/paste"));
  ASSERT_EQ(window.error(), "");
  set_clipboard_text("secret words");

  EXPECT_EQ(page(window, kScriptedRead), json("refused"));

  paste_into(window, "completed");
  EXPECT_TRUE(wait_until([&] { return value_of(window, "completed") == json("secret words"); }))
      << value_of(window, "completed");
  // The keystroke's consent is used up.
  EXPECT_EQ(page(window, kScriptedRead), json("refused"));

  // Each paste keystroke allows one read.
  set_clipboard_text("more words");
  paste_into(window, "completed");
  EXPECT_TRUE(wait_until([&] { return value_of(window, "completed") == json("secret wordsmore words"); }))
      << value_of(window, "completed");
  EXPECT_EQ(page(window, kScriptedRead), json("refused"));

  // Where the engine pastes by itself, the page reads nothing.
  paste_into(window, "engine");
  EXPECT_EQ(value_of(window, "engine"), json("more words"));
  EXPECT_EQ(value_of(window, "completed"), json("secret wordsmore words"));
}

TEST_F(ClipboardConsent, PagesOfOtherOriginsNeverReadTheClipboard) {
  ProgramWindow window(server_->url("/paste"));
  ASSERT_EQ(window.error(), "");
  ASSERT_TRUE(window.load(other_->url("/paste")));
  set_clipboard_text("secret words");

  paste_into(window, "completed");
  spin_for(0.5);
  EXPECT_EQ(value_of(window, "completed"), json(""));
  EXPECT_EQ(page(window, kScriptedRead), json("refused"));
}

}  // namespace
}  // namespace olto::test
