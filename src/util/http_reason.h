#pragma once
// The standard reason phrase of an HTTP status code, for messages such as
// "Download failed with HTTP status 404 Not Found".
#include <optional>
#include <string_view>

namespace olto {

// The registered phrase ("Not Found" for 404); none for codes without one.
std::optional<std::string_view> http_reason_phrase(long status);

}  // namespace olto
