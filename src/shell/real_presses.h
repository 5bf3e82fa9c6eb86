#pragma once
// The presses a person makes on a webview: a mouse button, or Enter or Space (the keys that
// activate a link or a button), as GTK delivers them to the widget. A page's script, a
// frame's script or a synthetic click() never reaches here, so a press is what buys a page
// what only a person may start: one window, one link of a frame, a load of the window
// while a page of another site could be the one asking. Main thread only.
#include <glib.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>

namespace olto::shell {

struct RealPress {
  gint64 at_us = 0;  // monotonic
  bool key = false;  // Enter or Space; otherwise a mouse button
  // A mouse press: where, in CSS pixels of the page's viewport (the zoom taken out).
  double x = 0;
  double y = 0;
};

// How long a press may still be spent: about as long as the engine keeps a person's
// activation for the page.
inline constexpr gint64 kRealPressLifetimeUs = 5 * G_USEC_PER_SEC;

// Starts counting the view's presses.
void track_real_presses(WebKitWebView* view);

// Spends the oldest unspent press of the view, made within the lifetime, that `fits`.
std::optional<RealPress> spend_real_press(WebKitWebView* view, const std::function<bool(const RealPress&)>& fits);

// Forgets the view's presses: a press on one page buys nothing on the next.
void forget_real_presses(WebKitWebView* view);

// Whether a press was made on the view within the lifetime, spent or not.
bool pressed_lately(WebKitWebView* view);

// Spends the press that pays for a load of the view's main frame: the latest press the person made in any of the
// app's views, if it was made in this view, is unspent, within the lifetime, and did not land in (or was not typed
// into) a frame of another site. False if there is none.
bool spend_press_for_load(WebKitWebView* view);

}  // namespace olto::shell
