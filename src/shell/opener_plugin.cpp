#include "shell/opener_plugin.h"

#include "shell/desktop_bus.h"
#include "shell/opener.h"

namespace olto::shell {
namespace {

// Present once the plugin is set up.
struct OpenerEnabled {};

class OpenerPlugin : public Plugin {
 public:
  std::string name() const override { return "opener"; }
  Status on_setup(const App& app) override {
    app_state_manage(app, OpenerEnabled{});
    return ok_status();
  }
};

}  // namespace

std::shared_ptr<Plugin> plugin_opener_new() { return std::make_shared<OpenerPlugin>(); }

void opener_reveal_item(const App& app, const std::string& path, std::function<void(Status)> revealed) {
  if (!app_state_try_get<OpenerEnabled>(app)) return revealed(make_error("the opener plugin is not set up"));
  // Without a session bus the default folder handler is still there.
  session_bus_async([path, revealed = std::move(revealed)](Result<ConnectionPtr> bus) mutable {
    reveal_in_file_manager(bus ? bus->get() : nullptr, path, std::move(revealed));
  });
}

}  // namespace olto::shell
