#pragma once
// The operating system's text for an error number, with the number itself, so that a
// message such as "File too large (os error 27)" can be looked up whatever the locale.
#include <string>

namespace olto {

std::string os_error_text(int error_number);

}  // namespace olto
