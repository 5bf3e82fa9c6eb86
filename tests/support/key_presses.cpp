/*
 * Sends key chords through xdotool as separate keydown and keyup steps, after making sure the
 * window is mapped and active and its webview has the focus. press appends the F8 marker key and
 * waits until the page's kKeyMarkerWatcher script has counted more F8 releases than before, so
 * that script must already be in the page. send_keys and key_down focus first; key_up sends
 * releases straight away.
 */
#include "support/key_presses.h"

#include "support/page_eval.h"
#include "support/x11_window.h"
#include "support/xdotool.h"

namespace olto::test {

// The key sent after the keys under test; nothing in the program reacts to it.
const char* const kKeyMarkerWatcher =
    "window.__testMarkerReleases = 0;"
    "window.addEventListener('keyup', (e) => { if (e.key === 'F8') window.__testMarkerReleases++; }, true);";

namespace {

constexpr const char* kMarkerKey = "F8";

// Splits at each "+": "ctrl+shift+equal" gives ctrl, shift, equal, and "F11" gives F11 alone.
std::vector<std::string> chord_keys(const std::string& chord) {
  std::vector<std::string> keys;
  gchar** split = g_strsplit(chord.c_str(), "+", -1);
  for (gchar** key = split; *key; ++key) keys.emplace_back(*key);
  g_strfreev(split);
  return keys;
}

// xdotool's own "key" command lets the modifiers go first, which no person does.
std::vector<std::string> chord_down(const std::string& chord) {
  std::vector<std::string> args;
  for (const auto& key : chord_keys(chord)) args.insert(args.end(), {"keydown", key});
  return args;
}

// For ctrl+shift+equal this gives keyup equal, then keyup shift, then keyup ctrl.
std::vector<std::string> chord_up(const std::string& chord) {
  std::vector<std::string> args;
  auto keys = chord_keys(chord);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) args.insert(args.end(), {"keyup", *key});
  return args;
}

// -1 when the page's counter is missing or not a number, or the script fails.
int marker_releases(WebKitWebView* view) {
  auto count = run_in_page(view, "return window.__testMarkerReleases;");
  return count.ok() && count->is_number() ? count->get<int>() : -1;
}

}  // namespace

Status KeyPresser::focus() {
  if (!wait_until([&] { return gtk_widget_get_mapped(toplevel_); })) return make_error("window never mapped");
  // X focus comes first, then GTK focus inside the window; both must show before any key goes out.
  auto focused = run_xdotool({"windowfocus", "--sync", std::to_string(x11_window_id(toplevel_))});
  if (!focused) return focused;
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  if (!wait_until([&] { return gtk_window_is_active(GTK_WINDOW(toplevel_)) && gtk_widget_has_focus(GTK_WIDGET(view_)); })) {
    return make_error("window did not take the focus");
  }
  return ok_status();
}

Status KeyPresser::send_keys(const std::vector<std::string>& chords) {
  auto focused = focus();
  if (!focused) return focused;
  // All chords go out in one xdotool run, each fully released before the next one goes down.
  std::vector<std::string> args;
  for (const auto& chord : chords) {
    auto down = chord_down(chord);
    auto up = chord_up(chord);
    args.insert(args.end(), down.begin(), down.end());
    args.insert(args.end(), up.begin(), up.end());
  }
  return run_xdotool(args);
}

Status KeyPresser::press(const std::vector<std::string>& chords) {
  // Read before sending, so an F8 release the page counted earlier is not taken for this one.
  int before = marker_releases(view_);
  if (before < 0) return make_error("the page has no key marker watcher");
  std::vector<std::string> with_marker = chords;
  with_marker.push_back(kMarkerKey);
  auto pressed = send_keys(with_marker);
  if (!pressed) return pressed;
  if (!wait_until([&] { return marker_releases(view_) > before; })) return make_error("the page never saw the marker key");
  return ok_status();
}

Status KeyPresser::key_down(const std::string& chord) {
  auto focused = focus();
  if (!focused) return focused;
  return run_xdotool(chord_down(chord));
}

Status KeyPresser::key_up(const std::string& chord) { return run_xdotool(chord_up(chord)); }

}  // namespace olto::test
