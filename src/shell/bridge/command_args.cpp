// Decoding of page command arguments by key. Wording follows the JSON record reader's
// messages ("invalid type: {found}, expected {what}"), so that every argument error of the
// bridge reads alike, records included.
#include <limits>

#include "shell/bridge/command.h"
#include "shell/json/json_record.h"

namespace olto::shell {
namespace {

// The argument's value; nullptr when the key is absent (or the arguments are no object).
const nlohmann::json* find_arg(const Invocation& invocation, const std::string& key) {
  // Arguments that are an array, null or scalar have no keys, so every key reads as absent and the
  // required decoders report it as missing.
  if (!invocation.args.is_object()) return nullptr;
  auto it = invocation.args.find(key);
  return it == invocation.args.end() ? nullptr : &*it;
}

// The reason text comes from the record reader's invalid_type_message, so a wrong type here reads
// like one inside a record argument.
Error invalid_type(const Invocation& invocation, const std::string& key, const nlohmann::json& found,
                   std::string_view expected) {
  return make_error(command_invalid_args_message(invocation, key, invalid_type_message(found, expected)));
}

// Used for a value of the right JSON type that falls outside what the target type holds.
Error invalid_value(const Invocation& invocation, const std::string& key, const nlohmann::json& found,
                    std::string_view expected) {
  return make_error(command_invalid_args_message(
      invocation, key, "invalid value: " + describe_json_value(found) + ", expected " + std::string(expected)));
}

// A JSON integer within [low, high]; a fraction or another type is an invalid type, an
// integer outside the range an invalid value.
template <class Int>
Result<Int> integer_arg(const Invocation& invocation, const std::string& key, const nlohmann::json& value,
                        std::string_view expected) {
  constexpr auto low = std::numeric_limits<Int>::min();
  constexpr auto high = std::numeric_limits<Int>::max();
  // nlohmann stores non-negative integers parsed from text as unsigned, so these need only the
  // upper bound; for example 300 for u8 exceeds 255 and is an invalid value.
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(high)) return invalid_value(invocation, key, value, expected);
    return static_cast<Int>(number);
  }
  // Here the value is signed. Negatives are checked against low (0 for u8, so -1 fails), and
  // positives against high in unsigned arithmetic, avoiding a signed/unsigned mix.
  if (value.is_number_integer()) {
    auto number = value.get<std::int64_t>();
    if (number < static_cast<std::int64_t>(low) ||
        (number > 0 && static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(high))) {
      return invalid_value(invocation, key, value, expected);
    }
    return static_cast<Int>(number);
  }
  // Floats such as 2.5, and anything that is not a number, land here as an invalid type rather
  // than an invalid value.
  return invalid_type(invocation, key, value, expected);
}

}  // namespace

std::string command_missing_key_message(const Invocation& invocation, const std::string& key) {
  return "command " + invocation.command + " missing required key " + key;
}

std::string command_invalid_args_message(const Invocation& invocation, const std::string& key,
                                         const std::string& reason) {
  // The key comes before the command in this text, the reverse of the missing-key text.
  return "invalid args `" + key + "` for command `" + invocation.command + "`: " + reason;
}

Result<std::string> command_arg_string(const Invocation& invocation, const std::string& key) {
  const nlohmann::json* value = find_arg(invocation, key);
  if (!value) return make_error(command_missing_key_message(invocation, key));
  if (!value->is_string()) return invalid_type(invocation, key, *value, "a string");
  return value->get<std::string>();
}

Result<std::optional<std::string>> command_arg_opt_string(const Invocation& invocation,
                                                          const std::string& key) {
  const nlohmann::json* value = find_arg(invocation, key);
  // Absent and null both read as not given; any other non-string is an error rather than being
  // ignored.
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return invalid_type(invocation, key, *value, "a string");
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::optional<std::int64_t>> command_arg_opt_int(const Invocation& invocation,
                                                        const std::string& key) {
  const nlohmann::json* value = find_arg(invocation, key);
  if (!value || value->is_null()) return std::optional<std::int64_t>();
  // OLTO_TRY returns a range or type error straight to the caller.
  return std::optional<std::int64_t>(OLTO_TRY(integer_arg<std::int64_t>(invocation, key, *value, "i64")));
}

Result<double> command_arg_f64(const Invocation& invocation, const std::string& key) {
  const nlohmann::json* value = find_arg(invocation, key);
  if (!value) return make_error(command_missing_key_message(invocation, key));
  // Any JSON number passes, integers included, and converts to double; an integer beyond double
  // precision is rounded.
  if (!value->is_number()) return invalid_type(invocation, key, *value, "f64");
  return value->get<double>();
}

Result<std::uint8_t> command_arg_u8(const Invocation& invocation, const std::string& key) {
  const nlohmann::json* value = find_arg(invocation, key);
  if (!value) return make_error(command_missing_key_message(invocation, key));
  // u8 accepts 0 through 255; 256 or -1 is an invalid value, and the string "1" is an invalid
  // type.
  return integer_arg<std::uint8_t>(invocation, key, *value, "u8");
}

Result<bool> command_arg_bool(const Invocation& invocation, const std::string& key) {
  const nlohmann::json* value = find_arg(invocation, key);
  if (!value) return make_error(command_missing_key_message(invocation, key));
  if (!value->is_boolean()) return invalid_type(invocation, key, *value, "a boolean");
  return value->get<bool>();
}

Result<std::string> command_arg_json_text(const Invocation& invocation, const std::string& key) {
  const nlohmann::json* value = find_arg(invocation, key);
  if (!value) return make_error(command_missing_key_message(invocation, key));
  // Compact output (indent -1) for the record reader to parse again; invalid UTF-8 inside strings
  // is replaced rather than thrown on, so the dump cannot fail.
  return value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace olto::shell
