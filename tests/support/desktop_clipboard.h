#pragma once
// The desktop's clipboard ("CLIPBOARD") as the test process sees it on the private display.
#include <webkit2/webkit2.h>

#include <string>

namespace olto::test {

// Its text, or "" when it holds none.
std::string clipboard_text();
void set_clipboard_text(const std::string& text);

// Grants every request of the view's pages to read the clipboard, as a user consenting
// would; left alone, the engine refuses them.
void allow_clipboard_reads(WebKitWebView* view);

}  // namespace olto::test
