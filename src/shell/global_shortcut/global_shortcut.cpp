/*
 * Registers a global shortcut through an X11 binding on an X11 display, and through the desktop
 * portal otherwise. Every binding is stored in a ShortcutBindings record kept in the application
 * state. Events pass through a KeyHoldFilter of their own before the handler sees them.
 */
#include "shell/global_shortcut/global_shortcut.h"

#include <gdk/gdkx.h>

#include <memory>
#include <vector>

namespace olto::shell {
namespace {

// The shared record that keeps the bindings as long as the application. Main thread only.
struct ShortcutBindings {
  std::vector<std::unique_ptr<detail::ShortcutBinding>> bindings;
};

}  // namespace

void global_shortcut_register(const App& app, const Accelerator& shortcut, ShortcutHandler handler,
                              ShortcutBindFailed on_failure) {
  app_state_manage(app, ShortcutBindings{});
  auto record = app_state_try_get<ShortcutBindings>(app);
  detail::ShortcutEvent on_event = [filter = std::make_shared<detail::KeyHoldFilter>(),
                                    app = std::weak_ptr<detail::AppCore>(app.core()), shortcut,
                                    handler = std::move(handler)](ShortcutState state) {
    if (!filter->pass(state)) return;
    // The application is held weakly, so events that arrive once it is gone are dropped.
    if (auto core = app.lock()) handler(App(core), shortcut, state);
  };

  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    auto binding = detail::bind_x11_shortcut(shortcut, std::move(on_event));
    if (!binding) {
      // An X11 bind failure is reported at once and nothing is stored. On the portal path,
      // on_failure is handed on to bind_portal_shortcut instead.
      on_failure(binding.error());
      return;
    }
    record->bindings.push_back(std::move(binding).value());
    return;
  }
  const std::string description = "Show or hide " + app.context().product_name.value_or(std::string(kProgramName));
  record->bindings.push_back(
      detail::bind_portal_shortcut(shortcut, description, std::move(on_event), std::move(on_failure)));
}

}  // namespace olto::shell
