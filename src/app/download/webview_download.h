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

// Per window: where each running download of the engine is being written, by its address,
// so that its end can name the file. One entry per address; a later request for the same
// address replaces the earlier one's entry.
struct PendingDownloads {
  std::mutex mutex;
  std::map<std::string, std::string> destinations;
};

// One event of the engine's download in `window`. A request gets its destination (the
// file is created here, new, under the first free name) and the answer allow, or refuse
// when no folder or file can be had; the engine's notice that it has made its files makes
// those the download's own; the end shows the finished or failed toast. The answer to the
// events after the request has no meaning.
bool handle_webview_download(const shell::App& app, PendingDownloads& pending, const shell::WebviewWindow& window,
                             shell::DownloadEvent& event);

// The handler the window builder gives every window, with its own, empty PendingDownloads.
shell::DownloadHandler webview_download_handler(shell::App app);

}  // namespace olto
