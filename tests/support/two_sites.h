#pragma once
// The pages of a test of what a page may do: the app's site on 127.0.0.1 and "another site"
// on localhost (another origin, and another site to the program), pages written with
// "{app}" and "{other}" in place of their origins, and the program's main window opened on
// a page of the app's site.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/config.h"
#include "support/http_server.h"
#include "support/program_window.h"

namespace olto::test {

std::string replace_all(std::string text, const std::string& from, const std::string& to);

class TwoSites {
 public:
  TwoSites();

  TestHttpServer& app_site() { return *app_site_; }
  TestHttpServer& other_site() { return *other_site_; }
  std::string other_origin() const;
  // `text` with "{app}" and "{other}" replaced by the two origins.
  std::string fill(std::string text) const;

  // The program's main window on `path` of the app's site, without a title bar; `configure`
  // changes the first window record further; with `program_commands` the program's own
  // command handler answers the page.
  std::unique_ptr<ProgramWindow> open_main(const std::string& path, std::function<void(WindowConfig&)> configure = nullptr,
                                           bool program_commands = false) const;

 private:
  std::unique_ptr<TestHttpServer> app_site_;
  std::unique_ptr<TestHttpServer> other_site_;
};

// A window that the pages of `main` opened: its webview and its realized GTK window.
struct OpenedWindow {
  WebKitWebView* view = nullptr;
  GtkWidget* toplevel = nullptr;
};
std::optional<OpenedWindow> opened_window(const ProgramWindow& main);

}  // namespace olto::test
