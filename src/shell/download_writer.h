#pragma once
// The engine's process that writes a download's file. The engine tells a download's end
// from its network process; when that process itself dies, the download is never told to
// have ended at all, and its files would stay for good. Its writer is watched instead.
#include <glib.h>

#include <functional>
#include <string>

namespace olto::shell::detail {

// Runs `gone` on the main loop once the child process of this program that holds the file
// at `path` open has ended. Gives the watch's source id, for g_source_remove; 0 when no
// child holds the file (the download has moved on already) or the system cannot watch a
// process.
guint watch_writer_of(const std::string& path, std::function<void()> gone);

}  // namespace olto::shell::detail
