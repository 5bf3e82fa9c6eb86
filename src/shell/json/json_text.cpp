#include "shell/json/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace olto::shell {

namespace {

// Decimal digits and decimal exponent of the shortest round-trip form: value = 0.DIGITS x 10^point.
struct ShortestDigits {
  bool negative = false;
  std::string digits;  // no leading or trailing zeros, except "0" for zero
  int point = 0;       // position of the decimal point relative to the first digit
};

ShortestDigits shortest_digits(double value) {
  char buffer[64];
  // std::to_chars finds the shortest digits that read back to the same double; only the
  // layout below is ours.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  ShortestDigits out;
  if (!text.empty() && text.front() == '-') {
    out.negative = true;
    text.remove_prefix(1);
  }
  auto e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  for (char c : mantissa) {
    if (c != '.') out.digits.push_back(c);
  }
  int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  out.point = exponent + 1;
  return out;
}

void write_string(std::string& out, const std::string& text) {
  // nlohmann's writer escapes exactly the quotation mark, the backslash and control
  // characters when ensure_ascii is off; it throws on ill-formed UTF-8.
  out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

void write_value(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, key);
        out.push_back(':');
        write_value(out, member);
      }
      out.push_back('}');
      return;
    }
    case nlohmann::json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, element);
      }
      out.push_back(']');
      return;
    }
    case nlohmann::json::value_t::string:
      write_string(out, value.get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_float:
      out += format_json_float(value.get<double>());
      return;
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out += "null";
      return;
    case nlohmann::json::value_t::binary:
      throw std::invalid_argument("binary values have no JSON text");
  }
}

}  // namespace

// Hand-written layout: nlohmann and std::to_chars both choose exponents by their own rules
// (1e+15, 9.999999999999998e+15), while the page configuration promises whole numbers of up
// to 16 digits with ".0".
std::string format_json_float(double value) {
  if (!std::isfinite(value)) return "null";
  ShortestDigits d = shortest_digits(value);
  const int length = static_cast<int>(d.digits.size());
  std::string out = d.negative ? "-" : "";
  if (d.point >= length && d.point <= 16) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.point - length), '0');
    out += ".0";
  } else if (d.point > 0 && d.point <= 16) {
    out += d.digits.substr(0, static_cast<std::size_t>(d.point));
    out.push_back('.');
    out += d.digits.substr(static_cast<std::size_t>(d.point));
  } else if (d.point > -5 && d.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out += d.digits;
  } else {
    out.push_back(d.digits.front());
    if (length > 1) {
      out.push_back('.');
      out += d.digits.substr(1);
    }
    out.push_back('e');
    out += std::to_string(d.point - 1);
  }
  return out;
}

Result<std::string> write_compact_json(const nlohmann::json& value) {
  std::string out;
  try {
    write_value(out, value);
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
  return out;
}

}  // namespace olto::shell
