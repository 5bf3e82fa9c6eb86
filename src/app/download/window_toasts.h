#pragma once
// Toasts in a window's page and the record of the last finished download: what downloads
// tell the user, from any thread.
#include <optional>
#include <string>

#include "app/download/download.h"
#include "shell/app.h"
#include "shell/window.h"

namespace olto {

// Evaluates the page's toast call in `window`. Not waited for: a page without its toast
// function yet (before "DOMContentLoaded") drops it silently; a webview that cannot
// evaluate at all (the window has closed) is reported on standard error.
void show_toast(const shell::WebviewWindow& window, const std::string& text,
                const std::optional<std::string>& action = std::nullopt);

// Toasts go to one window; finished downloads are recorded for the application.
class WindowToasts : public DownloadToasts {
 public:
  WindowToasts(shell::App app, shell::WebviewWindow window) : app_(std::move(app)), window_(std::move(window)) {}
  void show_toast(const std::string& text, std::optional<std::string> action) override;
  void record_last_download(const std::string& path) override;

 private:
  shell::App app_;
  shell::WebviewWindow window_;
};

}  // namespace olto
