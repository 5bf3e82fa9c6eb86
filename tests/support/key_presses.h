#pragma once
// Real key presses into a window on the test's private display, through the X server's
// test extension (xdotool): the engine takes them for the user's own, as it does not for
// events a page script dispatches.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "util/result.h"

namespace olto::test {

// Page script (in every page whose keys a test presses, before the program's listeners
// can stop anything: as a document-start script or in the page's own head) that counts
// the releases of the marker key KeyPresser::press sends after the keys under test.
extern const char* const kKeyMarkerWatcher;

class KeyPresser {
 public:
  // `toplevel` is the realized GTK window, `view` the webview in it.
  KeyPresser(GtkWidget* toplevel, WebKitWebView* view) : toplevel_(toplevel), view_(view) {}

  // Presses each chord ("ctrl+r", "ctrl+shift+equal", "F11") as a person does: keys go
  // down in order and come up in reverse, so the modifiers are still held when the main
  // key is released. Then presses the marker key and waits until the page has seen its
  // release: everything the chords set off in the page has run by then.
  Status press(const std::vector<std::string>& chords);
  // The same without the marker, for keys that replace the page.
  Status send_keys(const std::vector<std::string>& chords);
  // Holds the keys of a chord down in order, or releases them in reverse order.
  Status key_down(const std::string& chord);
  Status key_up(const std::string& chord);

 private:
  Status focus();

  GtkWidget* toplevel_;
  WebKitWebView* view_;
};

}  // namespace olto::test
