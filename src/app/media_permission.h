#pragma once
// Camera and microphone: every webview gets media streams and WebRTC, and its engine hooks.
// A page's first request for a combination of devices asks the user in a native dialog;
// the answer holds for that page's web origin (scheme, host and port) in every window for
// the rest of the process. Pages without an origin of their own (opaque: about:, data:,
// file:) are asked every time and nothing is remembered for them.
#include <webkit2/webkit2.h>

#include <map>
#include <optional>
#include <string>

#include "app/ui_language.h"

namespace olto {

// "<origin>|" for the page at `page_url`; none for an opaque origin.
std::optional<std::string> media_origin_prefix(const std::string& page_url);

// The decision key of a request from the page at `page_url`: its origin, "|", then "1" or
// "0" for audio and for video. None for an opaque origin.
std::optional<std::string> media_decision_key(const std::string& page_url, bool audio, bool video);

// Remembered answers, true for allowed.
class MediaDecisions {
 public:
  std::optional<bool> lookup(const std::string& key) const;
  void remember(const std::string& key, bool allowed);
  // Whether some key beginning with `prefix` was allowed.
  bool has_grant(const std::string& prefix) const;

 private:
  std::map<std::string, bool> decisions_;
};

struct MediaPromptTexts {
  std::string message;
  std::string deny;
  std::string allow;
};

// What the dialog says: the host and the devices asked for, in the UI language.
MediaPromptTexts media_prompt_texts(UiLanguage language, const std::string& host, bool audio, bool video);

// Turns on media streams and WebRTC and connects the camera and microphone, load-failure
// and crash handlers. Main thread.
void attach_webkit_handlers(WebKitWebView* view);

}  // namespace olto
