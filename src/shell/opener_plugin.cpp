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

Status opener_reveal_item(const App& app, const std::string& path) {
  if (!app_state_try_get<OpenerEnabled>(app)) return make_error("the opener plugin is not set up");
  // Without a session bus the default folder handler is still there.
  auto bus = session_bus();
  return reveal_in_file_manager(bus ? bus->get() : nullptr, path);
}

}  // namespace olto::shell
