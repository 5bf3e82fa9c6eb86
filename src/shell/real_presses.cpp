#include "shell/real_presses.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

namespace olto::shell {
namespace {

// More unspent presses than a person makes in a lifetime; the oldest go first.
constexpr std::size_t kKeptPresses = 32;

enum class Landed {
  Asking,  // the top page has not answered yet
  Page,    // on the page's own content
  Frame,   // in the frame the page numbers `frame`
  Untold,  // the page could not say
};

struct Press {
  guint64 serial = 0;
  gint64 at_us = 0;  // monotonic
  Landed landed = Landed::Asking;
  guint64 frame = 0;
  bool foreign = false;  // the frame's page is out of the top page's reach: another site's
  // The origin of the page that had told the top page it was where the press landed: the
  // top page's own, or the frame's own page's (the engine named it, see the press targets).
  // Opaque origins are left out: they are all alike.
  std::vector<std::string> origins;
};

struct Presses {
  std::deque<Press> unspent;
  // The latest key events seen (time, key, press or release): the view hands the keys that
  // the page left alone on to GTK, which brings the same events here a second time, later.
  std::deque<std::tuple<guint32, guint, bool>> recent_keys;
  // The hardware codes of the activating keys down now: a key that is pressed again before
  // it came up is the display repeating a held key, no new press.
  std::vector<guint16> held_keys;
};
constexpr const char* kPressesKey = "olto-real-presses";

// Serials name the presses, so that the top page's answer finds its own; 0 is none.
guint64 last_serial = 0;

Presses* presses_of(WebKitWebView* view) {
  return view ? static_cast<Presses*>(g_object_get_data(G_OBJECT(view), kPressesKey)) : nullptr;
}

void drop_expired(Presses& presses, gint64 now_us) {
  while (!presses.unspent.empty() && now_us - presses.unspent.front().at_us > kRealPressLifetimeUs) {
    presses.unspent.pop_front();
  }
}

bool activates(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      return true;
    default:
      return false;
  }
}

// What the top page answered: {"frame": n, "foreign": b, "origins": [...]}, frame 0 for its
// own content; "null" for its own content too where the page has no press targets.
void take_answer(Press& press, const char* text) {
  press.landed = Landed::Untold;
  auto answer = nlohmann::json::parse(text ? text : "", nullptr, false);
  if (answer.is_null()) {
    press.landed = Landed::Page;
    return;
  }
  if (!answer.is_object() || !answer.contains("frame") || !answer["frame"].is_number_unsigned() ||
      !answer.contains("foreign") || !answer["foreign"].is_boolean()) {
    return;
  }
  press.frame = answer["frame"].get<guint64>();
  press.foreign = answer["foreign"].get<bool>();
  press.landed = press.frame != 0 ? Landed::Frame : Landed::Page;
  if (answer.contains("origins") && answer["origins"].is_array()) {
    for (const auto& origin : answer["origins"]) {
      if (origin.is_string() && origin.get<std::string>() != "null") press.origins.push_back(origin.get<std::string>());
    }
  }
}

void on_landing_told(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<guint64> serial(static_cast<guint64*>(data));
  auto* view = WEBKIT_WEB_VIEW(source);  // the call holds the view until it answers
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, &error);
  char* text = value && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  if (Presses* presses = presses_of(view)) {
    auto press = std::find_if(presses->unspent.begin(), presses->unspent.end(),
                              [&](const Press& p) { return p.serial == *serial; });
    if (press != presses->unspent.end()) take_answer(*press, text);
  }
  g_free(text);
  if (value) g_object_unref(value);
  g_clear_error(&error);
}

// Notes a press and asks the top page where it landed. The question goes to the page before
// GTK's own handler hands the press on, over the same channel, so the page answers before it
// gets the press: what it showed there, what had the focus. (The engine hands the page its
// input one event at a time, each once the page is done with the one before, while the
// question goes at once: an event of the same kind still held back then, a pointer move just
// before the press say, comes to the page after the answer.) Until the answer is back the
// press buys no frame link and no load.
void note(WebKitWebView* view, Presses& presses, const std::string& question) {
  Press press;
  press.serial = ++last_serial;
  press.at_us = g_get_monotonic_time();
  presses.unspent.push_back(press);
  if (presses.unspent.size() > kKeptPresses) presses.unspent.pop_front();
  std::string script = "(() => { const where = window.__OLTO_PRESS_TARGET__; return where ? where." + question +
                       " : 'null'; })()";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, on_landing_told,
                                      new guint64(press.serial));
}

gboolean on_button_press_event(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  // A double click arrives as two presses and a third event of its own; the two count.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  double zoom = webkit_web_view_get_zoom_level(view);
  if (!(zoom > 0)) zoom = 1;
  // The page's viewport is in CSS pixels: the zoom taken out. Written with a point whatever
  // the locale says.
  char x[G_ASCII_DTOSTR_BUF_SIZE], y[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(x, sizeof x, "%.2f", event->x / zoom);
  g_ascii_formatd(y, sizeof y, "%.2f", event->y / zoom);
  note(view, *static_cast<Presses*>(data), std::string("atPoint(") + x + ", " + y + ")");
  return FALSE;
}

// Whether the event was seen before (and remembers it when not).
bool seen_before(Presses& presses, const GdkEventKey* event, bool pressed) {
  std::tuple<guint32, guint, bool> key{event->time, event->keyval, pressed};
  if (std::find(presses.recent_keys.begin(), presses.recent_keys.end(), key) != presses.recent_keys.end()) return true;
  presses.recent_keys.push_back(key);
  if (presses.recent_keys.size() > kKeptPresses) presses.recent_keys.pop_front();
  return false;
}

gboolean on_key_press_event(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto& presses = *static_cast<Presses*>(data);
  if (!activates(event->keyval) || seen_before(presses, event, true)) return FALSE;
  auto& held = presses.held_keys;
  if (std::find(held.begin(), held.end(), event->hardware_keycode) != held.end()) return FALSE;
  held.push_back(event->hardware_keycode);
  note(WEBKIT_WEB_VIEW(widget), presses, "focused()");
  return FALSE;
}

gboolean on_key_release_event(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& presses = *static_cast<Presses*>(data);
  if (!activates(event->keyval) || seen_before(presses, event, false)) return FALSE;
  std::erase(presses.held_keys, event->hardware_keycode);
  return FALSE;
}

gboolean on_focus_out_event(GtkWidget*, GdkEventFocus*, gpointer data) {
  // A key that comes up while the view does not have the focus never tells it so.
  static_cast<Presses*>(data)->held_keys.clear();
  return FALSE;
}

template <class Fits>
bool spend_oldest(WebKitWebView* view, const Fits& fits) {
  Presses* presses = presses_of(view);
  if (!presses) return false;
  drop_expired(*presses, g_get_monotonic_time());
  auto press = std::find_if(presses->unspent.begin(), presses->unspent.end(), fits);
  if (press == presses->unspent.end()) return false;
  presses->unspent.erase(press);
  return true;
}

}  // namespace

void track_real_presses(WebKitWebView* view) {
  if (presses_of(view)) return;
  auto* presses = new Presses;
  g_object_set_data_full(G_OBJECT(view), kPressesKey, presses, [](gpointer p) { delete static_cast<Presses*>(p); });
  // Connected ahead of the view's own handlers, which hand the event to the page.
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press_event), presses);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press_event), presses);
  g_signal_connect(view, "key-release-event", G_CALLBACK(on_key_release_event), presses);
  g_signal_connect(view, "focus-out-event", G_CALLBACK(on_focus_out_event), presses);
}

bool spend_press_for_window(WebKitWebView* view) {
  // The newest: the press that set the request off, when it is still unspent. An older one
  // would leave that press to buy a load as well.
  Presses* presses = presses_of(view);
  if (!presses) return false;
  drop_expired(*presses, g_get_monotonic_time());
  if (presses->unspent.empty()) return false;
  presses->unspent.pop_back();
  return true;
}

bool spend_press_for_frame_link(WebKitWebView* view, guint64 frame) {
  return frame != 0 &&
         spend_oldest(view, [&](const Press& press) { return press.landed == Landed::Frame && press.frame == frame; });
}

bool spend_press_of_origin(WebKitWebView* view, const std::string& origin) {
  return origin != "null" && spend_oldest(view, [&](const Press& press) {
           return (press.landed == Landed::Page || press.landed == Landed::Frame) &&
                  std::find(press.origins.begin(), press.origins.end(), origin) != press.origins.end();
         });
}

void forget_real_presses(WebKitWebView* view) {
  if (Presses* presses = presses_of(view)) presses->unspent.clear();
}

}  // namespace olto::shell
