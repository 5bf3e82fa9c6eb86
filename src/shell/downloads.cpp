#include <filesystem>
#include <memory>
#include <system_error>

#include "shell/paths.h"
#include "shell/window_wiring.h"

namespace olto::shell::detail {
namespace {

// One download that the engine started in one of our webviews.
struct Tracked {
  std::weak_ptr<AppCore> app;
  std::string label;
  std::weak_ptr<WindowRecord> record;
  DownloadHandler handler;
  std::string url;
  bool failed = false;
};

WebviewWindow handle_of(const Tracked& tracked) {
  return WebviewWindow(tracked.app.lock(), tracked.label, tracked.record);
}

// Where the engine itself would put the file: the download folder (else the home folder)
// and the suggested name; nothing when there is no name.
std::filesystem::path proposed_destination(const char* suggested) {
  if (!suggested || !*suggested) return {};
  auto folder = path_download_dir();
  if (!folder) folder = path_home_dir();
  return folder ? *folder / suggested : std::filesystem::path(suggested);
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer data) {
  auto* tracked = static_cast<Tracked*>(data);
  DownloadEvent event = DownloadRequested{tracked->url, proposed_destination(suggested)};
  bool allow = tracked->handler(handle_of(*tracked), event);
  const auto& request = std::get<DownloadRequested>(event);
  const auto& destination = request.destination;
  if (!allow || destination.empty()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  if (request.destination_created) {
    // The handler's own new file: the engine writes over it and nothing else.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, destination.c_str());
    return TRUE;
  }
  // The engine is told never to overwrite, yet when it then fails it deletes what lies at
  // the destination: a file that is already there must never become the destination.
  std::error_code error;
  if (std::filesystem::symlink_status(destination, error).type() != std::filesystem::file_type::not_found) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, destination.c_str());
  return TRUE;
}

void on_failed(WebKitDownload*, GError*, gpointer data) { static_cast<Tracked*>(data)->failed = true; }

void on_finished(WebKitDownload* download, gpointer data) {
  auto* tracked = static_cast<Tracked*>(data);
  DownloadFinished finished{tracked->url, std::nullopt, !tracked->failed};
  if (const char* destination = webkit_download_get_destination(download)) finished.path = destination;
  DownloadEvent event = finished;
  tracked->handler(handle_of(*tracked), event);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto record = view ? record_for_view(view) : nullptr;
  if (!record || !record->download_handler) return;  // the engine's own handling applies
  auto* tracked = new Tracked{record->app, record->label, record, record->download_handler,
                              webkit_uri_request_get_uri(webkit_download_get_request(download)), false};
  g_signal_connect_data(download, "decide-destination", G_CALLBACK(on_decide_destination), tracked,
                        [](gpointer d, GClosure*) { delete static_cast<Tracked*>(d); }, GConnectFlags(0));
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), tracked);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), tracked);
}

}  // namespace

void connect_download_signals(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace olto::shell::detail
