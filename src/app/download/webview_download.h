#pragma once
// Downloads that the web engine starts itself (a blob: or data: link, a link with the
// download attribute, a response it cannot show): saved under the same folder and
// free-name rules as the download command, with the same toasts.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "shell/app.h"
#include "shell/webview_builder.h"

namespace olto {

// Per window: where each running download of the engine is being written (the destination
// of the program's own, not the final name), by its address, so that its end can find the
// file. One entry per address; a later request for the same address replaces the earlier
// one's entry.
struct PendingDownloads {
  std::mutex mutex;
  std::map<std::string, std::string> destinations;
};

// One event of the engine's download in `window`. A request reserves the first free name
// (an empty file, created here) and gets a destination of the program's own beside it, with
// the answer allow, or refuse when no folder or file can be had; the engine's notice that it
// has made its files makes those the download's own; the end moves a whole body over the
// reserved name (or the next free one) and shows the finished toast naming it, or removes
// the download's files and shows the failed toast. The answer to the events after the
// request has no meaning.
bool handle_webview_download(const shell::App& app, PendingDownloads& pending, const shell::WebviewWindow& window,
                             shell::DownloadEvent& event);

// The handler the window builder gives every window, with its own, empty PendingDownloads.
shell::DownloadHandler webview_download_handler(shell::App app);

}  // namespace olto
