#include "shell/bridge/capability_store.h"

#include <memory>

#include "shell/resources.h"
#include "util/log.h"

namespace olto::shell {
namespace {

// The shared record that holds the set (records must be movable; the set is not).
struct AppCapabilities {
  std::shared_ptr<CapabilitySet> set;
};

std::shared_ptr<CapabilitySet> with_built_in_capability() {
  auto set = std::make_shared<CapabilitySet>();
  auto text = embedded_text(kBuiltInCapabilityResource);
  auto capability = text ? capability_parse(*text) : Result<Capability>(Error{text.error()});
  Status added = capability ? set->add(std::move(*capability)) : Status(Error{capability.error()});
  // Without it no page may send anything; that is safe, but it must not pass unnoticed.
  if (!added) log_line("The built-in capability could not be read: " + added.error());
  return set;
}

}  // namespace

CapabilitySet& app_capabilities(const App& app) {
  if (auto record = app_state_try_get<AppCapabilities>(app)) return *record->set;
  // Two first uses at once: one record wins, and both use it.
  app_state_manage(app, AppCapabilities{with_built_in_capability()});
  return *app_state_try_get<AppCapabilities>(app)->set;
}

Status app_add_capability(const App& app, Capability capability) {
  return app_capabilities(app).add(std::move(capability));
}

}  // namespace olto::shell
