/*
 * Shows toasts by evaluating the page's toast script in a window, and forwards finished paths to
 * the application's last-download record. A failed evaluation is only logged, never returned.
 */
#include "app/download/window_toasts.h"

#include "app/download/last_download.h"
#include "shell/webview.h"
#include "util/download_texts.h"
#include "util/log.h"

namespace olto {

void show_toast(const shell::WebviewWindow& window, const std::string& text,
                const std::optional<std::string>& action) {
  std::optional<std::string_view> action_view;
  // The view points into `action`, which outlives the script call.
  if (action) action_view = *action;
  if (auto evaluated = shell::webview_eval_script(window, toast_script(text, action_view)); !evaluated) {
    log_line("Failed to show toast: " + evaluated.error());
  }
}

void WindowToasts::show_toast(const std::string& text, std::optional<std::string> action) {
  // The olto:: prefix selects the free function rather than this member.
  olto::show_toast(window_, text, action);
}

void WindowToasts::record_last_download(const std::string& path) { olto::record_last_download(app_, path); }

}  // namespace olto
