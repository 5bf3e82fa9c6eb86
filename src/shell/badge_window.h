#pragma once
// The launcher badge as a window operation.
#include <cstdint>
#include <optional>

#include "shell/window.h"

namespace olto::shell {

// Shows `count` on the launcher of the application's desktop entry ("olto-corvanta.desktop"),
// or hides the badge with nothing. The badge belongs to the application; the window only
// has to be open. Any thread.
Status window_set_badge_count(const WebviewWindow& window, std::optional<std::int64_t> count);

}  // namespace olto::shell
