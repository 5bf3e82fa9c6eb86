// Argument decoding of page commands: each kind against present, missing, null, wrong-type
// and out-of-range values, with the exact texts the page receives.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "shell/bridge/command.h"
#include "shell/json/json_record.h"

namespace olto::shell {
namespace {

using nlohmann::json;

// json::parse throws on bad text, so every args string in the tables must be valid JSON.
Invocation call_with(const std::string& args_json) {
  Invocation invocation;
  invocation.command = "demo_command";
  invocation.args = json::parse(args_json);
  return invocation;
}

// One decoder outcome as text: "ok:<value>" / "none" or the error text.
using Decoder = std::function<std::string(const Invocation&)>;

// The "ok:" prefix keeps a decoded value from ever equalling an error text, so one string column
// can hold both outcomes.
template <class T>
std::string shown(const Result<T>& result, const std::function<std::string(const T&)>& show) {
  return result.ok() ? "ok:" + show(*result) : result.error();
}

// Each decoder reads key "k" with one command_arg_* reader. The optional readers show an absent
// value as "none".
const Decoder kString = [](const Invocation& inv) {
  return shown<std::string>(command_arg_string(inv, "k"), [](const std::string& v) { return v; });
};
const Decoder kOptString = [](const Invocation& inv) {
  return shown<std::optional<std::string>>(command_arg_opt_string(inv, "k"), [](const auto& v) {
    return v ? *v : std::string("none");
  });
};
const Decoder kOptInt = [](const Invocation& inv) {
  return shown<std::optional<std::int64_t>>(command_arg_opt_int(inv, "k"), [](const auto& v) {
    return v ? std::to_string(*v) : std::string("none");
  });
};
const Decoder kF64 = [](const Invocation& inv) {
  // Printing through json dump gives whole numbers a ".0", so 125 shows as "125.0" and -3 as
  // "-3.0".
  return shown<double>(command_arg_f64(inv, "k"), [](double v) { return json(v).dump(); });
};
const Decoder kU8 = [](const Invocation& inv) {
  // to_string promotes the uint8_t to int, so 255 prints as digits rather than as a character.
  return shown<std::uint8_t>(command_arg_u8(inv, "k"), [](std::uint8_t v) { return std::to_string(v); });
};
const Decoder kBool = [](const Invocation& inv) {
  return shown<bool>(command_arg_bool(inv, "k"), [](bool v) { return v ? "true" : "false"; });
};

struct Case {
  const char* kind;
  // Points at one of the decoders above, which live for the whole program.
  const Decoder* decoder;
  const char* args;
  std::string expected;
};

const std::string kMissing = "command demo_command missing required key k";
std::string invalid(const std::string& reason) { return "invalid args `k` for command `demo_command`: " + reason; }

// Required readers report a missing key, or args that are null as a whole, as kMissing, but report
// an explicit null as a wrong type. Optional readers treat missing and null alike as none but
// still refuse wrong types. A value out of the target range is an "invalid value", while a wrong
// JSON kind is an "invalid type" that quotes the value, for example `1.5` or "7". i64 takes its
// full range, and 9223372036854775808, one past the maximum, is refused. u8 takes 0..255.
TEST(CommandArgs, DecodesEachKindWithTheBridgeTexts) {
  const Case cases[] = {
      {"text", &kString, R"({"k": "abc"})", "ok:abc"},
      {"text", &kString, R"({"k": ""})", "ok:"},
      {"text", &kString, R"({})", kMissing},
      {"text", &kString, R"({"k": null})", invalid("invalid type: null, expected a string")},
      {"text", &kString, R"({"k": 5})", invalid("invalid type: integer `5`, expected a string")},
      {"text", &kString, R"({"k": ["a"]})", invalid("invalid type: sequence, expected a string")},
      {"text", &kString, R"(null)", kMissing},

      {"optional text", &kOptString, R"({"k": "x"})", "ok:x"},
      {"optional text", &kOptString, R"({})", "ok:none"},
      {"optional text", &kOptString, R"({"k": null})", "ok:none"},
      {"optional text", &kOptString, R"({"k": true})", invalid("invalid type: boolean `true`, expected a string")},

      {"optional i64", &kOptInt, R"({"k": -42})", "ok:-42"},
      {"optional i64", &kOptInt, R"({"k": 9223372036854775807})", "ok:9223372036854775807"},
      {"optional i64", &kOptInt, R"({"k": -9223372036854775808})", "ok:-9223372036854775808"},
      {"optional i64", &kOptInt, R"({})", "ok:none"},
      {"optional i64", &kOptInt, R"({"k": null})", "ok:none"},
      {"optional i64", &kOptInt, R"({"k": 1.5})", invalid("invalid type: floating point `1.5`, expected i64")},
      {"optional i64", &kOptInt, R"({"k": 9223372036854775808})",
       invalid("invalid value: integer `9223372036854775808`, expected i64")},
      {"optional i64", &kOptInt, R"({"k": "7"})", invalid("invalid type: string \"7\", expected i64")},

      {"number", &kF64, R"({"k": 125})", "ok:125.0"},
      {"number", &kF64, R"({"k": 0.5})", "ok:0.5"},
      {"number", &kF64, R"({"k": -3})", "ok:-3.0"},
      {"number", &kF64, R"({})", kMissing},
      {"number", &kF64, R"({"k": null})", invalid("invalid type: null, expected f64")},
      {"number", &kF64, R"({"k": "125"})", invalid("invalid type: string \"125\", expected f64")},

      {"u8", &kU8, R"({"k": 0})", "ok:0"},
      {"u8", &kU8, R"({"k": 255})", "ok:255"},
      {"u8", &kU8, R"({"k": 256})", invalid("invalid value: integer `256`, expected u8")},
      {"u8", &kU8, R"({"k": -1})", invalid("invalid value: integer `-1`, expected u8")},
      {"u8", &kU8, R"({"k": 2.5})", invalid("invalid type: floating point `2.5`, expected u8")},
      {"u8", &kU8, R"({})", kMissing},
      {"u8", &kU8, R"({"k": null})", invalid("invalid type: null, expected u8")},

      {"boolean", &kBool, R"({"k": false})", "ok:false"},
      {"boolean", &kBool, R"({})", kMissing},
      {"boolean", &kBool, R"({"k": 1})", invalid("invalid type: integer `1`, expected a boolean")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " with " + c.args);
    EXPECT_EQ((*c.decoder)(call_with(c.args)), c.expected);
  }
}

struct Pair {
  std::string name;
  bool flag = false;
};

const RecordTable<Pair>& pair_table() {
  // A function-local static builds the table once. name is required, flag defaults to false, and
  // surplus array elements are an invalid length. The shape strings supply the "expected struct
  // Pair" wording.
  static const RecordTable<Pair> table(
      RecordShape{"struct Pair", "struct Pair with 2 elements", SurplusElements::invalid_length},
      {record_field("name", &Pair::name, Presence::required),
       record_field("flag", &Pair::flag, Presence::defaulted)});
  return table;
}

// A record arg accepts object or array form, so ["b"] fills name and leaves flag at its default.
// Errors wrap the record reader's message in the bridge's "invalid args" text, without any line or
// column.
TEST(CommandArgs, RecordsCarryTheReadersMessageWithoutPosition) {
  struct RecordCase {
    const char* args;
    std::string expected;
  } cases[] = {
      {R"({"params": {"name": "a", "flag": true}})", "ok:a/true"},
      {R"({"params": ["b"]})", "ok:b/false"},
      {R"({})", "command demo_command missing required key params"},
      {R"({"params": null})", "invalid args `params` for command `demo_command`: invalid type: null, expected struct Pair"},
      {R"({"params": {"flag": true}})", "invalid args `params` for command `demo_command`: missing field `name`"},
      {R"({"params": {"name": 1}})",
       "invalid args `params` for command `demo_command`: invalid type: integer `1`, expected a string"},
      {R"({"params": ["a", true, 3]})",
       "invalid args `params` for command `demo_command`: invalid length 3, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto result = command_arg_record(call_with(c.args), "params", pair_table());
    EXPECT_EQ(result.ok() ? "ok:" + result->name + "/" + (result->flag ? "true" : "false") : result.error(),
              c.expected);
  }
}

}  // namespace
}  // namespace olto::shell
