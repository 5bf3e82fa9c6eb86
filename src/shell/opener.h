#pragma once
// Shows a file in the desktop's file manager.
#include <gio/gio.h>

#include <functional>
#include <string>

#include "util/result.h"

namespace olto::shell {

// Shows `path` selected in the file manager (org.freedesktop.FileManager1 "ShowItems").
// Without such a file manager it asks the desktop portal to open the containing folder
// ("OpenDirectory"), and without a portal it opens the containing folder with the default
// folder handler. `connection` may be null when there is no session bus. A missing file is
// an error, as is failing all three ways (the text names each way's failure); a service that
// does not answer within kDesktopCallTimeoutMs counts as failing.
// Nothing here waits: `revealed` runs once, later, from the calling thread's main context
// (at once for a missing file).
void reveal_in_file_manager(GDBusConnection* connection, const std::string& path,
                            std::function<void(Status)> revealed);

}  // namespace olto::shell
