#pragma once
// Environment workarounds that must be in place before GTK and WebKitGTK start: the display
// backend choice and the renderer switches that keep WebKitGTK drawing on desktops and
// driver stacks where its DMA-BUF renderer or compositing misbehave.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace olto {

// A snapshot of the variables the rules read. A variable absent from the map is unset; the
// bool says whether its value is valid UTF-8 (an invalid value is present but unreadable).
struct EnvValue {
  std::string bytes;
  bool utf8 = true;
};
using EnvSnapshot = std::map<std::string, EnvValue>;

struct WebKitVersion {
  unsigned major = 0;
  unsigned minor = 0;
};

struct EnvChange {
  std::string name;
  std::optional<std::string> value;  // none: remove the variable
  bool operator==(const EnvChange&) const = default;
};

// The changes to make, in order, for this environment and WebKitGTK version.
std::vector<EnvChange> plan_webkit_environment(const EnvSnapshot& env, WebKitVersion version);

// Reads the process environment, plans and applies the changes. Call before any thread
// exists and before GTK is initialised.
void apply_webkit_environment();

}  // namespace olto
