#pragma once
// Every window of the application comes from here: the main window "olto", extra windows
// "olto-<n>" and page-requested windows "olto-popup-<n>", all configured from the first
// window record.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "app/config.h"
#include "shell/app.h"
#include "shell/webview_builder.h"
#include "util/result.h"
#include "util/url.h"

namespace olto {

inline constexpr const char* kMainWindowLabel = "olto";
inline constexpr const char* kPopupLabelPrefix = "olto-popup-";
inline constexpr const char* kNoWindowConfigError =
    "olto.json must define at least one window configuration";

// The shared application record: copies of both configurations and the counter that numbers
// extra and page-requested windows (first number handed out: 1).
struct MultiWindowState {
  MultiWindowState(ShellConfig shell, OltoConfig olto)
      : shell_config(std::move(shell)), olto_config(std::move(olto)) {}
  MultiWindowState(MultiWindowState&& other) noexcept
      : shell_config(std::move(other.shell_config)),
        olto_config(std::move(other.olto_config)),
        window_counter(other.window_counter.load()) {}

  ShellConfig shell_config;
  OltoConfig olto_config;
  std::atomic<std::uint32_t> window_counter{0};

  // The next window number (wraps at 32 bits).
  std::uint32_t next_window_number() { return window_counter.fetch_add(1) + 1; }
};

// An external address (parsed) or an application address (resolved by the shell against its
// asset origin: absolute http(s) stays itself, a relative path names a packaged page).
using StartUrl = std::variant<Url, std::string>;

struct WindowBuildRequest {
  StartUrl start_url;
  std::optional<shell::PopupFeatures> popup_features;  // page-requested windows only
  std::string label;
  bool show_at_once = false;
};

// Builds a fully set-up webview window (hidden unless `show_at_once`).
Result<shell::WebviewWindow> build_webview_window(const shell::App& app, const OltoConfig& config,
                                                  const ShellConfig& shell_config,
                                                  WindowBuildRequest request);

// The main window or an extra window, from the first window record.
Result<shell::WebviewWindow> build_window_from_config(const shell::App& app, const OltoConfig& config,
                                                      const ShellConfig& shell_config,
                                                      const std::string& label);

// One more window "olto-<n>", shown at its first page load or after 3 seconds. Failures are
// dropped: the user's click or second launch simply gives no window.
void open_new_window(const shell::App& app);

// After 3 seconds (a main-loop timer), shows the window if it is still hidden.
void show_new_window_later(shell::WebviewWindow window);

// Shows and focuses a window that is not visible; a failed visibility query counts as visible.
void show_window_if_hidden(const shell::WebviewWindow& window);

}  // namespace olto
