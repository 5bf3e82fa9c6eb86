/*
 * Carries out the page's navigate command in a window. webview_navigate dispatches on the action
 * text to the webview's reload, to step_webview_history, or to go_home. go_home takes its home
 * from the first window record of the shared app state, and falls back on the page's own
 * configuration when there is none.
 */
#include "app/navigation.h"

#include "app/window.h"
#include "shell/webview.h"
#include "shell/webview_builder.h"
#include "util/log.h"
#include "util/url.h"

namespace olto {
namespace {

void go_home(const shell::WebviewWindow& window) {
  // Page-requested windows belong to the page that opened them; home means nothing there.
  if (window.label().rfind(kPopupLabelPrefix, 0) == 0) return;
  std::optional<std::string> home;
  if (auto shared = shell::app_state_try_get<MultiWindowState>(window.app());
      shared && !shared->olto_config.windows.empty()) {
    // Every non-popup window goes to the first record's home, not to a record of its own.
    home = home_address(shared->olto_config.windows.front());
  }
  if (!home) {
    // The page knows its configured address as well; let it go there itself.
    (void)shell::webview_eval_script(window, "window.location.href = window.oltoConfig.url");
    return;
  }
  if (auto loaded = shell::webview_load_url(window, *home); !loaded) {
    log_line("Failed to navigate to home URL: " + loaded.error());
  }
}

}  // namespace

std::optional<std::string> home_address(const WindowConfig& record) {
  std::string text;
  if (record.url_type == "web") {
    text = record.url;
  } else if (record.url_type == "local") {
    // Example: a local "index.html" becomes the asset origin, a slash, then "index.html".
    text = std::string(shell::kAssetOrigin) + "/" + record.url;
  } else {
    return std::nullopt;
  }
  auto parsed = url_parse(text);
  if (!parsed) return std::nullopt;
  // Parsing and serializing again returns the normalized form, not the configured text.
  return parsed->href();
}

void step_webview_history(const shell::WebviewWindow& window, HistoryDirection direction) {
  bool back = direction == HistoryDirection::Back;
  auto stepped = back ? shell::webview_go_back(window) : shell::webview_go_forward(window);
  // Only when the native step fails is the request passed to the page's own history.
  if (stepped) return;
  auto evaluated = shell::webview_eval_script(window, back ? "window.history.back()" : "window.history.forward()");
  if (!evaluated) log_line("Failed to step webview history: " + evaluated.error());
}

Status webview_navigate(const shell::WebviewWindow& window, const std::string& action) {
  if (action == "reload") {
    if (auto reloaded = shell::webview_reload(window); !reloaded) {
      log_line("Failed to reload webview: " + reloaded.error());
    }
  } else if (action == "back") {
    step_webview_history(window, HistoryDirection::Back);
  } else if (action == "forward") {
    step_webview_history(window, HistoryDirection::Forward);
  } else if (action == "home") {
    go_home(window);
  } else {
    return make_error("Unknown webview_navigate action '" + action + "' (expected reload|back|forward|home)");
  }
  return ok_status();
}

}  // namespace olto
