#include "shell/real_presses.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <deque>
#include <utility>

namespace olto::shell {
namespace {

// More unspent presses than a person makes in a lifetime; the oldest go first.
constexpr std::size_t kKeptPresses = 32;

struct Presses {
  WebKitWebView* view = nullptr;
  std::deque<RealPress> unspent;
  gint64 last_us = -1;
  // The latest key presses seen (time, key): the view hands the keys that the page left
  // alone on to GTK, which brings the same events here a second time, later.
  std::deque<std::pair<guint32, guint>> recent_keys;
};
constexpr const char* kPressesKey = "olto-real-presses";

// The latest press the person made in any tracked view.
struct LatestPress {
  WebKitWebView* view = nullptr;  // cleared when its view goes
  gint64 at_us = -1;
};
LatestPress latest_press;

Presses* presses_of(WebKitWebView* view) {
  return static_cast<Presses*>(g_object_get_data(G_OBJECT(view), kPressesKey));
}

void drop_expired(Presses& presses, gint64 now_us) {
  while (!presses.unspent.empty() && now_us - presses.unspent.front().at_us > kRealPressLifetimeUs) {
    presses.unspent.pop_front();
  }
}

void note(Presses& presses, RealPress press) {
  presses.last_us = press.at_us;
  latest_press = LatestPress{presses.view, press.at_us};
  presses.unspent.push_back(press);
  if (presses.unspent.size() > kKeptPresses) presses.unspent.pop_front();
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

gboolean on_button_press_event(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  // A double click arrives as two presses and a third event of its own; the two count.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  double zoom = webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(widget));
  if (!(zoom > 0)) zoom = 1;
  note(*static_cast<Presses*>(data), RealPress{g_get_monotonic_time(), false, event->x / zoom, event->y / zoom});
  return FALSE;
}

gboolean on_key_press_event(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& presses = *static_cast<Presses*>(data);
  if (!activates(event->keyval)) return FALSE;
  std::pair<guint32, guint> key{event->time, event->keyval};
  if (std::find(presses.recent_keys.begin(), presses.recent_keys.end(), key) != presses.recent_keys.end()) return FALSE;
  presses.recent_keys.push_back(key);
  if (presses.recent_keys.size() > kKeptPresses) presses.recent_keys.pop_front();
  note(presses, RealPress{g_get_monotonic_time(), true, 0, 0});
  return FALSE;
}

}  // namespace

void track_real_presses(WebKitWebView* view) {
  if (presses_of(view)) return;
  auto* presses = new Presses;
  presses->view = view;
  g_object_set_data_full(G_OBJECT(view), kPressesKey, presses, [](gpointer p) {
    auto* gone = static_cast<Presses*>(p);
    if (latest_press.view == gone->view) latest_press = LatestPress{};
    delete gone;
  });
  // Connected ahead of the view's own handlers, which hand the event to the page.
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press_event), presses);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press_event), presses);
}

std::optional<RealPress> spend_real_press(WebKitWebView* view, const std::function<bool(const RealPress&)>& fits) {
  Presses* presses = view ? presses_of(view) : nullptr;
  if (!presses) return std::nullopt;
  drop_expired(*presses, g_get_monotonic_time());
  for (auto it = presses->unspent.begin(); it != presses->unspent.end(); ++it) {
    if (!fits(*it)) continue;
    RealPress spent = *it;
    presses->unspent.erase(it);
    return spent;
  }
  return std::nullopt;
}

void forget_real_presses(WebKitWebView* view) {
  if (Presses* presses = presses_of(view)) presses->unspent.clear();
}

bool pressed_lately(WebKitWebView* view) {
  Presses* presses = view ? presses_of(view) : nullptr;
  return presses && presses->last_us >= 0 && g_get_monotonic_time() - presses->last_us <= kRealPressLifetimeUs;
}

bool spend_press_for_load(WebKitWebView* view) {
  if (!view || latest_press.view != view) return false;
  gint64 latest_at = latest_press.at_us;
  return spend_real_press(view, [latest_at](const RealPress& press) { return press.at_us == latest_at; }).has_value();
}

}  // namespace olto::shell
