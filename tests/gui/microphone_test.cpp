// A real microphone in the program's own window: a private sound server's null source, no
// mock devices. The page asks, the user allows with a real click, and the page gets a live
// audio track from that source.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "support/http_server.h"
#include "support/page_eval.h"
#include "support/pointer_clicks.h"
#include "support/program_window.h"
#include "support/sound_server.h"

namespace olto::test {
namespace {

using nlohmann::json;

GtkMessageDialog* open_dialog() {
  GtkMessageDialog* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_MESSAGE_DIALOG(l->data);
  }
  g_list_free(toplevels);
  return found;
}

TEST(Microphone, AnAllowedPageGetsALiveTrackFromTheSoundServer) {
  SoundServer sound;
  ASSERT_TRUE(sound.ready()) << sound.error();
  TestHttpServer server;
  server.add_page("/call", "<!doctype html><title>call</title><p>call</p>");
  ProgramWindow window(server.url("/call"));
  ASSERT_EQ(window.error(), "");

  ASSERT_TRUE(run_in_page(window.view(), R"(
    window.outcome = null;
    navigator.mediaDevices.getUserMedia({ audio: true }).then(
      (stream) => { const t = stream.getAudioTracks()[0];
                    window.outcome = { kind: t.kind, live: t.readyState === 'live', named: t.label !== '' };
                    t.stop(); },
      (error) => { window.outcome = error.name; });
    return true;)").ok());
  GtkMessageDialog* dialog = nullptr;
  ASSERT_TRUE(wait_until([&] { return (dialog = open_dialog()) != nullptr; }));
  gchar* text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  EXPECT_STREQ(text, "127.0.0.1 wants to use your microphone");
  g_free(text);
  ASSERT_TRUE(click_widget(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT)).ok());

  json outcome = await_page_value(window.view(), "return window.outcome;");
  EXPECT_EQ(outcome, json({{"kind", "audio"}, {"live", true}, {"named", true}}));
}

}  // namespace
}  // namespace olto::test
