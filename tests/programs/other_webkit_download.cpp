// Another WebKitGTK program on the same desktop, for the tests: it downloads one address
// into one file as a browser does, the name reserved empty and the body in
// "<file>.wkdownload" beside it until the body is complete. Exits 0 once the download has
// finished, 1 when it failed (the engine's message on standard error).
//
//   other-webkit-download URL DESTINATION
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

namespace {

struct Outcome {
  GMainLoop* loop;
  bool failed = false;
};

gboolean on_decide_destination(WebKitDownload* download, const char*, gpointer destination) {
  const char* path = static_cast<const char*>(destination);
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    webkit_download_cancel(download);
    return TRUE;
  }
  close(fd);
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, path);
  return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  g_printerr("%s\n", error->message);
  static_cast<Outcome*>(data)->failed = true;
}

void on_finished(WebKitDownload*, gpointer data) { g_main_loop_quit(static_cast<Outcome*>(data)->loop); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    g_printerr("usage: %s URL DESTINATION\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  Outcome outcome{g_main_loop_new(nullptr, FALSE)};
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitDownload* download = webkit_web_context_download_uri(context, argv[1]);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), argv[2]);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), &outcome);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), &outcome);
  g_main_loop_run(outcome.loop);
  return outcome.failed ? 1 : 0;
}
