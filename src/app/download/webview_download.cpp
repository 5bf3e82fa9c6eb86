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
  std::string target = download_target(*folder, requested_name(request));
  if (!g_utf8_validate(target.data(), static_cast<gssize>(target.size()), nullptr)) {
    log_line("Download destination is not valid UTF-8");
    return false;
  }
  // The final name is reserved here, by exclusive creation, and the engine never learns
  // it: the engine deletes what lies at its destination when a download fails, and writes
  // a blob straight into it. It writes instead to a name of the program's own beside it,
  // recorded before the engine is told, and only a whole body is moved over the final name.
  // The name is free with its partial and backup names too (create_download_file).
  auto reserved = reserve_engine_download(target);
  if (!reserved) {
    log_line("Failed to create download file: " + reserved.error());
    if (auto requester = shell::app_get_webview_window(app, window.label())) {
      show_toast(*requester, text_of(DownloadText::cannot_save));
    }
    return false;
  }
  request.destination = reserved->destination;
  {
    std::lock_guard lock(pending.mutex);
    pending.destinations[request.url] = reserved->destination;
  }
  return true;
}

// The engine has made its files at the destination: those are the download's own now, for
// the exit and for the next start.
void on_created(const shell::DownloadCreated& created) { engine_download_created(created.destination.string()); }

void on_finished(const shell::App& app, PendingDownloads& pending, const WebviewWindow& window,
                 const DownloadFinished& finished) {
  std::optional<std::string> recorded;
  {
    std::lock_guard lock(pending.mutex);
    if (auto entry = pending.destinations.find(finished.url); entry != pending.destinations.end()) {
      recorded = std::move(entry->second);
      pending.destinations.erase(entry);
    }
  }
  // The event's own destination names this download's files; the entry by address may be
  // another download's of the same address, so only a success falls back on it.
  std::optional<std::string> destination = finished.path ? std::optional(finished.path->string()) : std::nullopt;
  if (finished.success && !destination) destination = recorded;
  bool success = finished.success;
  std::optional<std::string> saved;
  if (destination && success) {
    auto completed = complete_engine_download(*destination);
    if (completed) {
      saved = std::move(completed).value();
    } else {
      log_line("Failed to save the download " + *destination + ": " + completed.error());
      success = false;
    }
  }
  // A failure (an error status, a cancel before the first byte, a body cut short) leaves
  // nothing: not the name reserved for it, not what the engine wrote.
  if (destination && !success) discard_engine_download(*destination);

  // A download outlives its window: its end is then told in the main window.
  auto target = shell::app_get_webview_window(app, window.label());
  if (!target) target = shell::app_get_webview_window(app, kMainWindowLabel);
  if (!target) return;
  WindowToasts toasts(app, *target);
  if (success) {
    show_finished_toast(toasts, saved, std::nullopt);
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
