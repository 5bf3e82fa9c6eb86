#include "app/download/window_toasts.h"

#include "lib/setup.h"
#include "shell/webview.h"
#include "util/download_texts.h"
#include "util/log.h"

namespace olto {

void show_toast(const shell::WebviewWindow& window, const std::string& text,
                const std::optional<std::string>& action) {
  std::optional<std::string_view> action_view;
  if (action) action_view = *action;
  if (auto evaluated = shell::webview_eval_script(window, toast_script(text, action_view)); !evaluated) {
    log_line("Failed to show toast: " + evaluated.error());
  }
}

void record_last_download(const shell::App& app, const std::string& path) {
  auto last = shell::app_state_try_get<LastDownload>(app);
  if (!last) return;
  std::lock_guard lock(last->mutex);
  last->path = path;
}

void WindowToasts::show_toast(const std::string& text, std::optional<std::string> action) {
  olto::show_toast(window_, text, action);
}

void WindowToasts::record_last_download(const std::string& path) { olto::record_last_download(app_, path); }

}  // namespace olto
