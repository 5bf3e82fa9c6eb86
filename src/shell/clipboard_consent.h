#pragma once
// Clipboard reads by pages (navigator.clipboard.readText and read). WebKitGTK asks the
// application about every such read, whether or not the user did anything, and does not
// say which frame asked. Left unanswered, the engine refuses them all, and so the page's
// own paste (completing a Ctrl+V the engine did not perform) could never read the text.
//
// We consent to one read right after the user's own paste keystroke (Ctrl+V) in that
// webview, while it shows one of the application's own pages (a page that a capability
// covers in that window); every other read is refused.
#include <glib.h>

#include "shell/app.h"

namespace olto::shell {

// The consent of one webview: a paste keystroke allows one read, up to 5 seconds after the
// V key comes up again (the page completes a paste at that release, and waits at most that
// long between the key's press and release). The text read is the one the user just asked
// to paste into this page.
class PasteConsent {
 public:
  static constexpr gint64 kValidMicroseconds = 5 * G_USEC_PER_SEC;

  // Ctrl+V went down in the webview.
  void paste_pressed(gint64 now);
  // The V key came up (with whatever modifiers).
  void v_released(gint64 now);
  // Whether a read may go ahead now; the consent is used up by it.
  bool take(gint64 now);

 private:
  bool armed_ = false;
  gint64 armed_at_ = 0;
};

// The webview setup that gives every webview its consent; app_builder_new adds it.
WebviewSetup clipboard_consent_webview_setup();

}  // namespace olto::shell
