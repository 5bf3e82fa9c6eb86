/*
 * Builds the tray icon and its menu and routes their events to the all-window actions. Menu labels
 * come from a fixed table indexed by UiLanguage. The icon is the first readable configured image,
 * else the default window icon, else none. Menu and click handlers capture the shared RevealFlag
 * and store true before hiding or showing, so a pending first reveal no longer shows the main
 * window.
 */
#include "lib/tray.h"

#include <array>

#include "app/window.h"
#include "app/window_state_flags.h"
#include "lib/all_windows.h"
#include "shell/paths.h"
#include "shell/window_state/window_state_plugin.h"
#include "util/log.h"

namespace olto {
namespace {

struct TrayItemText {
  const char* id;
  std::array<const char*, 3> labels;  // by UiLanguage: English, simplified, traditional Chinese
};

constexpr TrayItemText kNewWindow{"tray_new_window", {"New Window", "新建窗口", "新增視窗"}};
constexpr TrayItemText kHide{"hide_app", {"Hide", "隐藏", "隱藏"}};
constexpr TrayItemText kShow{"show_app", {"Show", "显示", "顯示"}};
constexpr TrayItemText kQuit{"quit", {"Quit", "退出", "結束"}};

std::optional<shell::PixbufPtr> tray_icon_image(const std::string& configured) {
  std::optional<std::filesystem::path> resource_dir;
  if (auto dir = shell::path_resource_dir()) resource_dir = *dir;
  // Returns the first path that loads as an image; with an empty setting the list is empty and the
  // window icon is used.
  for (const auto& path : tray_image_paths(configured, resource_dir)) {
    if (auto image = shell::image_from_path(path)) return *image;
  }
  if (auto icon = shell::default_window_icon()) return *icon;
  log_line("No tray icon available; tray will build without an icon.");
  return std::nullopt;
}

}  // namespace

std::vector<std::filesystem::path> tray_image_paths(const std::string& configured,
                                                    const std::optional<std::filesystem::path>& resource_dir) {
  if (configured.empty()) return {};
  const std::filesystem::path path(configured);
  // Example: "icons/tray.png" with resource dir R gives that relative path, then R/icons/tray.png;
  // an absolute path, or no resource dir, gives the path alone.
  if (path.is_absolute() || !resource_dir) return {path};
  return {path, *resource_dir / path};
}

shell::Menu tray_menu(UiLanguage language, bool multi_window) {
  // The language's enum value indexes each three-entry labels array, so UiLanguage must keep that
  // order.
  const auto index = static_cast<size_t>(language);
  shell::Menu menu;
  for (const TrayItemText* item : {&kNewWindow, &kHide, &kShow, &kQuit}) {
    // Without multi_window the new-window item is left out; the others keep the order hide, show,
    // quit.
    if (item == &kNewWindow && !multi_window) continue;
    menu.items.push_back({item->id, item->labels[index]});
  }
  return menu;
}

Status build_tray(const shell::App& app, const OltoConfig& config, const RevealFlag& initial_reveal_done,
                  bool fullscreen, bool multi_window) {
  shell::TrayBuilder builder;
  builder.menu = tray_menu(detect_ui_language(), multi_window);
  builder.on_menu_event = [initial_reveal_done, fullscreen](const shell::App& app, const std::string& item) {
    on_tray_menu_event(app, item, initial_reveal_done, fullscreen);
  };
  builder.on_icon_event = [initial_reveal_done, fullscreen](const shell::App& app,
                                                           const shell::TrayIconEvent& event) {
    on_tray_icon_event(app, event, initial_reveal_done, fullscreen);
  };
  builder.icon = tray_icon_image(config.system_tray_path);
  // The product name from the app context, or the program name when it has none.
  builder.title = app.context().product_name.value_or(std::string(shell::kProgramName));
  return shell::tray_build(app, std::move(builder));
}

void on_tray_menu_event(const shell::App& app, const std::string& item_id, const RevealFlag& initial_reveal_done,
                        bool fullscreen) {
  if (item_id == kNewWindow.id) {
    open_new_window(app);
  } else if (item_id == kHide.id) {
    initial_reveal_done->store(true);
    hide_all_windows(app);
  } else if (item_id == kShow.id) {
    initial_reveal_done->store(true);
    show_all_windows(app, fullscreen);
  } else if (item_id == kQuit.id) {
    (void)shell::window_state_save(app, quit_state_flags(fullscreen));
    shell::app_exit(app, 0);
  }
}

void on_tray_icon_event(const shell::App& app, const shell::TrayIconEvent& event,
                        const RevealFlag& initial_reveal_done, bool fullscreen) {
  // Only the release of a left click toggles; presses, other buttons and other events are ignored.
  if (event.kind != shell::TrayEventKind::Click || event.button != shell::MouseButton::Left ||
      event.state != shell::ButtonState::Up) {
    return;
  }
  initial_reveal_done->store(true);
  toggle_all_windows(app, fullscreen);
}

}  // namespace olto
