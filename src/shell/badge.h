#pragma once
// The launcher badge: docks that follow the LauncherEntry convention show a count on the
// launcher of our desktop entry when we broadcast an "Update" signal for it.
#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "util/result.h"

namespace olto::shell {

inline constexpr char kLauncherEntryInterface[] = "com.canonical.Unity.LauncherEntry";

// Broadcasts `count` for the launcher of `desktop_file` (e.g. "olto-corvanta.desktop"):
// a number shows that number (the dock decides how 0 and negatives look), nothing hides
// the badge. `object_path` is ours to choose; docks match on the application URI.
Status emit_launcher_badge(GDBusConnection* connection, const std::string& object_path,
                           const std::string& desktop_file, std::optional<std::int64_t> count);

}  // namespace olto::shell
