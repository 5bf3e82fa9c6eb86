#pragma once
// The presses a person makes on a webview: a mouse button, or Enter or Space (the keys that
// activate a link or a button), as GTK delivers them to the widget. A page's script, a
// frame's script or a synthetic click() never reaches here, so a press is what buys a page
// what only a person may start: one window, or one link of a frame.
//
// Each press is told where it landed by the view's top page, asked at the press, before the
// engine hands the press itself to the page (the engine takes the question and the press
// in that order): the frame shown under the pointer, or the frame holding the keyboard
// focus for a key. A press buys one thing and is then spent; a held key is one press.
// Main thread only.
#include <glib.h>
#include <webkit2/webkit2.h>

#include <string>

namespace olto::shell {

// How long a press may still be spent: about as long as the engine keeps a person's
// activation for the page.
inline constexpr gint64 kRealPressLifetimeUs = 5 * G_USEC_PER_SEC;

// Starts counting the view's presses.
void track_real_presses(WebKitWebView* view);

// Spends the newest unspent press of the view made within the lifetime, wherever it landed,
// for a window the page asks for. False if there is none.
bool spend_press_for_window(WebKitWebView* view);

// Spends the oldest unspent press of the view made within the lifetime that landed in (or
// was typed into) the frame the top page numbers `frame`, for one link of that frame. A
// press whose place the page has not told yet buys no link. False if there is none.
bool spend_press_for_frame_link(WebKitWebView* view, guint64 frame);

// Spends the oldest unspent press of the view made within the lifetime that landed where the
// page of `origin` ("scheme://host[:port]") had told the top page it was: on the page's own
// content when the page is of that origin, or in (or typed into) a frame whose own page is
// of that origin. For one download or one window that a page of that origin asks for. False
// if there is none.
bool spend_press_of_origin(WebKitWebView* view, const std::string& origin);

// Forgets the view's presses: a press on one page buys nothing on the next.
void forget_real_presses(WebKitWebView* view);

}  // namespace olto::shell
