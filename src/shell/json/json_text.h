#pragma once
// JSON text as this program writes it: compact, members in the order the value keeps them
// (nlohmann keeps object members sorted by key, byte for byte), and floats in one fixed form.
#include <nlohmann/json.hpp>

#include <string>

#include "util/result.h"

namespace olto::shell {

// The shortest text that reads back to the same double, with ".0" on whole numbers of up to
// 16 digits (1200.0, 0.0), plain decimals from 1e-5 on (0.0001, 1200.5), and an exponent
// without "+" beyond that (1e16, 1.5e-7). Non-finite values have no JSON form: "null".
std::string format_json_float(double value);

// Compact text: no white space; strings escape only the quotation mark, the backslash and
// control characters ("/" and non-ASCII characters are written as they are). Fails on a text
// that is not valid UTF-8 and on binary values.
Result<std::string> write_compact_json(const nlohmann::json& value);

}  // namespace olto::shell
