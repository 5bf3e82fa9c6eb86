/*
 * Test fixture steps for shell tests: the App is built lazily on first use unless a test built one
 * itself, windows come from builders sized 640 by 480, and opening a window blocks until its page
 * has fully loaded. TearDown destroys the GTK window of every webview window the App lists, then
 * pumps the main loop briefly so that the destruction is processed.
 */
#include "support/shell_fixture.h"

#include "shell/webview.h"

namespace olto::test {

void ShellTest::SetUp() {}

void ShellTest::TearDown() {
  // Nothing to destroy when no test ever asked for the App.
  if (!app_) return;
  for (auto& window : shell::app_webview_windows(*app_)) {
    if (auto native = shell::window_gtk_window(window)) gtk_widget_destroy(GTK_WIDGET(*native));
  }
  pump_for(std::chrono::milliseconds(50));
}

void ShellTest::build_app(shell::AppBuilder builder) {
  auto made = shell::app_build(std::move(builder));
  ASSERT_TRUE(made.ok()) << made.error();
  app_ = *made;
}

const shell::App& ShellTest::app() {
  if (!app_) build_app();
  return *app_;
}

shell::WebviewWindowBuilder ShellTest::window_builder(const std::string& label, const std::string& url) {
  auto builder = shell::webview_window_builder_new(app(), label, shell::WebviewUrl::external(url));
  builder.inner_size = {640, 480};
  return builder;
}

shell::WebviewWindow ShellTest::open_window(shell::WebviewWindowBuilder builder) {
  auto made = shell::webview_window_builder_build(std::move(builder));
  if (!made) {
    ADD_FAILURE() << "build failed: " << made.error();
    // The caller expects a window back, and a failure cannot be returned as one, so the test
    // process stops here.
    std::abort();
  }
  auto window = *made;
  bool loaded = pump_until([&] {
    // The first answer may come from the empty document that precedes the page.
    auto state = eval_json(window, "location.href !== 'about:blank' && document.readyState === 'complete'");
    return state && *state == "true";
  });
  EXPECT_TRUE(loaded) << "page of " << window.label() << " never finished loading";
  return window;
}

}  // namespace olto::test
