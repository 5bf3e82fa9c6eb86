#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "shell/download_writer.h"
#include "shell/paths.h"
#include "shell/window_wiring.h"
#include "util/download_names.h"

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
  bool ended = false;        // its end has been told to the handler
  std::string destination;   // once the engine has made its files
  guint writer_watch = 0;    // the engine's process that writes the body
};

// The signals' hold on a download's state. The watch of its writer holds it too: the engine
// lets go of a download whose network process died without a word, maybe before the watch
// has seen that process end.
using TrackedRef = std::shared_ptr<Tracked>;

Tracked& tracked_of(gpointer data) { return **static_cast<TrackedRef*>(data); }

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
  Tracked* tracked = &tracked_of(data);
  DownloadEvent event = DownloadRequested{tracked->url, proposed_destination(suggested)};
  bool allow = tracked->handler(handle_of(*tracked), event);
  const auto& request = std::get<DownloadRequested>(event);
  const auto& destination = request.destination;
  if (!allow || destination.empty()) {
    webkit_download_cancel(download);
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

// Tells the handler of the download's end, once.
void end(Tracked& tracked, std::optional<std::filesystem::path> path, bool success) {
  if (tracked.ended) return;
  tracked.ended = true;
  // Taken out first: removing the watch lets go of its hold on `tracked`.
  if (guint watch = std::exchange(tracked.writer_watch, 0)) g_source_remove(watch);
  DownloadEvent event = DownloadFinished{tracked.url, std::move(path), success};
  tracked.handler(handle_of(tracked), event);
}

void on_created_destination(WebKitDownload* download, const char*, gpointer data) {
  TrackedRef tracked = *static_cast<TrackedRef*>(data);
  const char* destination = webkit_download_get_destination(download);
  if (!destination || tracked->ended || tracked->writer_watch) return;
  tracked->destination = destination;
  // The engine says nothing more of a download whose network process dies: it has failed
  // once the process that writes its body has ended before the download did. Looked for
  // first, while that process is surely there to be found.
  // A blob's body goes straight into the destination, any other into its partial file.
  auto on_gone = [tracked] {
    tracked->writer_watch = 0;  // the watch ends with this call
    end(*tracked, tracked->destination, false);
  };
  tracked->writer_watch = watch_writer_of(tracked->destination + kPartialDownloadSuffix, on_gone);
  if (!tracked->writer_watch) tracked->writer_watch = watch_writer_of(tracked->destination, on_gone);
  DownloadEvent event = DownloadCreated{tracked->url, destination};
  tracked->handler(handle_of(*tracked), event);
}

void on_failed(WebKitDownload*, GError*, gpointer data) { tracked_of(data).failed = true; }

// Whether the body came short of the length the server announced for it. The engine
// reports such a body finished when the server closes the connection early ("Connection:
// close", or HTTP/1.0). An encoded body's announced length is that of its encoded form, so
// only an unencoded one is measured. (A chunked or close-delimited body announces nothing:
// cut short, it cannot be told from a whole one.)
bool cut_short(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (!response) return false;
  guint64 announced = webkit_uri_response_get_content_length(response);
  if (announced == 0) return false;
  if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
    const char* encoding = soup_message_headers_get_one(headers, "Content-Encoding");
    if (encoding && g_ascii_strcasecmp(encoding, "identity") != 0) return false;
  }
  return webkit_download_get_received_data_length(download) < announced;
}

void on_finished(WebKitDownload* download, gpointer data) {
  Tracked& tracked = tracked_of(data);
  std::optional<std::filesystem::path> path;
  if (const char* destination = webkit_download_get_destination(download)) path = destination;
  end(tracked, std::move(path), !tracked.failed && !cut_short(download));
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (view && !engine_download_may_start(view, download)) {
    // Before it has a destination: nothing of it lands.
    webkit_download_cancel(download);
    return;
  }
  auto record = view ? record_for_view(view) : nullptr;
  if (!record || !record->download_handler) return;  // the engine's own handling applies
  auto tracked = std::make_shared<Tracked>();
  tracked->app = record->app;
  tracked->label = record->label;
  tracked->record = record;
  tracked->handler = record->download_handler;
  tracked->url = webkit_uri_request_get_uri(webkit_download_get_request(download));
  // The four handlers share one hold, given up with the first when the download goes.
  auto* hold = new TrackedRef(std::move(tracked));
  g_signal_connect_data(download, "decide-destination", G_CALLBACK(on_decide_destination), hold,
                        [](gpointer d, GClosure*) { delete static_cast<TrackedRef*>(d); }, GConnectFlags(0));
  g_signal_connect(download, "created-destination", G_CALLBACK(on_created_destination), hold);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), hold);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), hold);
}

}  // namespace

void connect_download_signals(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace olto::shell::detail
