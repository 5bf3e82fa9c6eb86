#include "support/two_sites.h"

#include <gtest/gtest.h>

#include "app/commands.h"
#include "app/window.h"
#include "shell/webview.h"
#include "shell/window.h"

namespace olto::test {

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again: "{app}" to "x{app}" ends after one pass.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TwoSites::TwoSites()
    : app_site_(std::make_unique<TestHttpServer>("127.0.0.1")), other_site_(std::make_unique<TestHttpServer>("127.0.0.1")) {}

std::string TwoSites::other_origin() const { return "http://localhost:" + std::to_string(other_site_->port()); }

std::string TwoSites::fill(std::string text) const {
  text = replace_all(std::move(text), "{app}", app_site_->origin());
  return replace_all(std::move(text), "{other}", other_origin());
}

std::unique_ptr<ProgramWindow> TwoSites::open_main(const std::string& path, std::function<void(WindowConfig&)> configure,
                                                   bool program_commands) const {
  ProgramWindowOptions options;
  options.configured_url = app_site_->url(path);
  if (program_commands) options.command_handler = dispatch_command;
  options.configure = [configure](WindowConfig& w) {
    // Set before the test's own configure runs, so the test can override it.
    w.hide_window_decorations = true;
    if (configure) configure(w);
  };
  auto window = std::make_unique<ProgramWindow>(options);
  EXPECT_EQ(window->error(), "");
  return window;
}

std::optional<OpenedWindow> opened_window(const ProgramWindow& main) {
  for (const auto& window : shell::app_webview_windows(main.app())) {
    // The first window other than the main one whose webview and GTK window can both be reached is
    // returned.
    if (window.label() == kMainWindowLabel) continue;
    OpenedWindow opened;
    if (!shell::webview_with_native(window, [&](WebKitWebView* view) { opened.view = view; }).ok()) continue;
    auto toplevel = shell::window_gtk_window(window);
    if (!toplevel) continue;
    opened.toplevel = GTK_WIDGET(*toplevel);
    return opened;
  }
  return std::nullopt;
}

}  // namespace olto::test
