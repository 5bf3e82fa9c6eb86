#pragma once
// A tray icon with a menu, as the desktop's tray protocol has it: a StatusNotifierItem with
// its com.canonical.dbusmenu menu, on a session-bus connection of its own, registered with
// the org.kde.StatusNotifierWatcher whenever one runs (also one that starts or restarts
// later). Handlers run on the main thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/tray/tray_image.h"
#include "util/result.h"

namespace olto::shell {

struct MenuItem {
  std::string id;
  std::string label;
};

struct Menu {
  std::vector<MenuItem> items;
};

enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayIconEvent {
  TrayEventKind kind;
  MouseButton button;
  ButtonState state;
};

using TrayMenuHandler = std::function<void(const App& app, const std::string& item_id)>;
using TrayIconHandler = std::function<void(const App& app, const TrayIconEvent& event)>;

struct TrayBuilder {
  Menu menu;
  TrayMenuHandler on_menu_event;
  TrayIconHandler on_icon_event;
  std::optional<PixbufPtr> icon;  // none: the tray shows no image of its own
  std::string title;              // the tooltip and the desktop's name for the item
};

// Exports the tray icon and keeps it as long as the application. Fails when the session bus
// cannot be reached or the objects cannot be exported. Main thread only.
Status tray_build(const App& app, TrayBuilder builder);

}  // namespace olto::shell
