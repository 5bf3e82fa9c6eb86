#include "app/download/webview_download.h"

#include <glib.h>

#include "app/download/download.h"
#include "app/download/download_folder.h"
#include "app/download/download_partial.h"
#include "app/download/window_toasts.h"
#include "app/window.h"
#include "util/download_names.h"
#include "util/download_texts.h"
#include "util/log.h"
#include "util/url.h"

namespace olto {
namespace {

using shell::DownloadFinished;
using shell::DownloadRequested;
using shell::WebviewWindow;

std::string text_of(DownloadText text) { return std::string(download_text(text, std::nullopt)); }

// The proposed file name, else the address's last path segment as it is written (escapes
// kept), else "download".
std::string requested_name(const DownloadRequested& request) {
  std::string proposed = request.destination.filename().string();
  if (!proposed.empty()) {
    char* valid = g_utf8_make_valid(proposed.data(), static_cast<gssize>(proposed.size()));
    std::string name(valid);
    g_free(valid);
    return name;
  }
  if (auto address = url_parse(request.url); address && !address->has_opaque_path()) {
    std::string path = address->pathname();
    std::string last = path.substr(path.rfind('/') + 1);
    if (!last.empty()) return last;
  }
  return "download";
}

bool on_requested(const shell::App& app, PendingDownloads& pending, const WebviewWindow& window,
                  DownloadRequested& request) {
  auto folder = app_download_dir(app);
  if (!folder) {
    log_line("Failed to resolve download dir: " + folder.error());
    if (auto requester = shell::app_get_webview_window(app, window.label())) {
      show_toast(*requester, text_of(DownloadText::cannot_save));
    }
    return false;
  }
  std::string target = join_download_path(*folder, sanitize_download_name(requested_name(request)));
  if (!g_utf8_validate(target.data(), static_cast<gssize>(target.size()), nullptr)) {
    log_line("Download destination is not valid UTF-8");
    return false;
  }
  // The file is created here, exclusively, rather than left to the engine: a free name
  // that is merely looked up can be taken before the engine opens it, and the engine
  // removes what lies at its destination when it fails. Created here, the destination is
  // ours alone and the engine only ever writes over this new, empty file. The name is free
  // with its partial and backup names too (create_download_file): the engine would open
  // someone's "<name>.wkdownload" as its own and delete it when the download ends early.
  auto file = create_download_file(target);
  if (!file) {
    log_line("Failed to create download file: " + file.error());
    if (auto requester = shell::app_get_webview_window(app, window.label())) {
      show_toast(*requester, text_of(DownloadText::cannot_save));
    }
    return false;
  }
  request.destination = file->path;
  request.destination_created = true;
  track_engine_download(*file);
  {
    std::lock_guard lock(pending.mutex);
    pending.destinations[request.url] = file->path;
  }
  return true;
}

// The engine has written the destination anew as its own file, and made its partial file
// beside it: those are the download's files now, for the exit and for the next start.
void on_created(const shell::DownloadCreated& created) { engine_download_created(created.destination.string()); }

void on_finished(const shell::App& app, PendingDownloads& pending, const WebviewWindow& window,
                 const DownloadFinished& finished) {
  std::optional<std::string> path;
  {
    std::lock_guard lock(pending.mutex);
    if (auto entry = pending.destinations.find(finished.url); entry != pending.destinations.end()) {
      path = std::move(entry->second);
      pending.destinations.erase(entry);
    }
  }
  // The event's own destination names this download's files; the entry by address may be
  // another download's of the same address, so only a success falls back on it.
  if (!finished.success) {
    // An engine that failed (an error status, a cancel before the first byte) may leave the
    // name reserved for it, empty, which nobody else would ever remove.
    if (finished.path) discard_engine_download(finished.path->string());
  } else if (auto own = finished.path ? std::optional(finished.path->string()) : path) {
    forget_engine_download(*own);
  }
  if (!path && finished.path) path = finished.path->string();

  // A download outlives its window: its end is then told in the main window.
  auto target = shell::app_get_webview_window(app, window.label());
  if (!target) target = shell::app_get_webview_window(app, kMainWindowLabel);
  if (!target) return;
  WindowToasts toasts(app, *target);
  if (finished.success) {
    show_finished_toast(toasts, path, std::nullopt);
  } else {
    toasts.show_toast(text_of(DownloadText::failed), std::nullopt);
  }
}

}  // namespace

bool handle_webview_download(const shell::App& app, PendingDownloads& pending, const WebviewWindow& window,
                             shell::DownloadEvent& event) {
  if (auto* request = std::get_if<DownloadRequested>(&event)) return on_requested(app, pending, window, *request);
  if (auto* created = std::get_if<shell::DownloadCreated>(&event)) {
    on_created(*created);
    return true;
  }
  on_finished(app, pending, window, std::get<DownloadFinished>(event));
  return true;
}

shell::DownloadHandler webview_download_handler(shell::App app) {
  auto pending = std::make_shared<PendingDownloads>();
  return [app = std::move(app), pending](const WebviewWindow& window, shell::DownloadEvent& event) {
    return handle_webview_download(app, *pending, window, event);
  };
}

}  // namespace olto
