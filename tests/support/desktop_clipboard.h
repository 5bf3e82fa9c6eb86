#pragma once
// The desktop's clipboard ("CLIPBOARD") as the test process sees it on the private display.
#include <string>

namespace olto::test {

// Its text, or "" when it holds none.
std::string clipboard_text();
void set_clipboard_text(const std::string& text);

}  // namespace olto::test
