#pragma once
// The capabilities of a running application: the built-in document from start-up, plus
// those added at run time (for example for the configured web origins).
#include "shell/app.h"
#include "shell/bridge/capability.h"
#include "util/result.h"

namespace olto::shell {

// The embedded capability document that every application starts with.
inline constexpr const char* kBuiltInCapabilityResource = "/olto/assets/olto-capability.json";

// Adds a capability to the running application; refused like CapabilitySet::add.
Status app_add_capability(const App& app, Capability capability);

// The application's capabilities, made with the built-in document on first use.
CapabilitySet& app_capabilities(const App& app);

}  // namespace olto::shell
