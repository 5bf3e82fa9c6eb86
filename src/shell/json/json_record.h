#pragma once
// Typed JSON records read by tables.
//
// A record is a C++ struct whose default member values are its defaults, and a RecordTable
// that names its keys in declaration order, says which are required and where each value goes.
// One set of rules serves every table:
//  - The value is a JSON object or array; anything else is "invalid type: {found}, expected
//    struct X".
//  - Object form: members in any order; a known key twice is "duplicate field `k`"; unknown
//    keys are skipped (their values must still be well-formed JSON) and may repeat; at the
//    closing brace the first missing required key, in declaration order, is
//    "missing field `k`"; missing defaulted keys keep the struct's default.
//  - Array form: the values in declaration order. An array that ends before a required
//    element is "invalid length {position}, expected struct X with N elements"; one that ends
//    before a defaulted element leaves it and the following defaulted ones at their defaults.
//    Longer arrays are refused as the table says (SurplusElements).
//  - Null is refused except for optional text. Unsigned 32-bit integers are JSON integers from
//    0 to 4294967295. Floats take any JSON number.
//  - After the top-level value only white space may follow ("trailing characters"); arrays
//    and objects nest at most 127 deep ("recursion limit exceeded").
// The first error met in the text ends reading; it carries the line and column where reading
// stopped.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/json/json_tokens.h"
#include "util/result.h"

namespace olto::shell {

struct JsonReadError {
  std::string message;  // the reader's bare message, e.g. "missing field `url`"
  std::size_t line = 0;
  std::size_t column = 0;
};

// "missing field `url` at line 3 column 1"
std::string to_string(const JsonReadError& error);

// A read's value, or where and why reading stopped; to_result() joins the error into one text.
template <class T>
using JsonReadResult = Result<T, JsonReadError>;
using JsonReadStatus = JsonReadResult<Unit>;

// What was found, for "invalid type: {found}, expected {what}": `string "abc"`,
// "integer `5`", "floating point `1.5`", "boolean `true`", "null", "map", "sequence".
std::string describe_json_value(const nlohmann::json& value);

// "invalid type: {found}, expected {expected}"
std::string invalid_type_message(const nlohmann::json& found, std::string_view expected);

enum class Presence {
  required,          // missing key and short array are errors
  defaulted,         // missing key and short array keep the struct's default
  element_required,  // missing key keeps the default, but an array must hold the element
};

// What an array form with more elements than the record has keys reports.
enum class SurplusElements {
  trailing_characters,  // "trailing characters", at the first surplus element
  invalid_length,       // "invalid length {count}, expected fewer elements in array"
};

struct RecordShape {
  std::string_view expected;         // "struct OltoConfig"
  std::string_view expected_length;  // "struct OltoConfig with 11 elements"
  SurplusElements surplus = SurplusElements::trailing_characters;
};

struct FieldHead {
  std::string_view key;
  Presence presence = Presence::required;
};

// --- Building blocks the tables are made of (each reads one value at the cursor). ---

JsonReadStatus read_json_value(JsonCursor& cursor, std::string& out);
JsonReadStatus read_json_value(JsonCursor& cursor, bool& out);
JsonReadStatus read_json_value(JsonCursor& cursor, double& out);
JsonReadStatus read_json_value(JsonCursor& cursor, std::uint32_t& out);
JsonReadStatus read_json_value(JsonCursor& cursor, std::optional<std::string>& out);
JsonReadStatus read_json_value(JsonCursor& cursor, std::vector<std::string>& out);

// A JSON array, each element read by `read_element`.
JsonReadStatus read_json_list(JsonCursor& cursor,
                              const std::function<JsonReadStatus(JsonCursor&)>& read_element);

// A JSON array of values that `reader` (a callable JsonCursor& -> JsonReadResult<T>) reads.
template <class T, class Reader>
JsonReadResult<std::vector<T>> read_json_list_of(JsonCursor& cursor, const Reader& reader) {
  std::vector<T> list;
  OLTO_TRY(read_json_list(cursor, [&](JsonCursor& at) -> JsonReadStatus {
    list.push_back(OLTO_TRY(reader(at)));
    return Unit{};
  }));
  return list;
}

// The record rules above; `read_field(cursor, i)` reads the value of field i.
JsonReadStatus read_json_record_fields(
    JsonCursor& cursor, const RecordShape& shape, const std::vector<FieldHead>& fields,
    const std::function<JsonReadStatus(JsonCursor&, std::size_t)>& read_field);

// Reads the whole text as one value with `read_root` (a callable JsonCursor& -> JsonReadResult),
// then requires the end of the text.
JsonReadStatus read_json_document(std::string_view text,
                                  const std::function<JsonReadStatus(JsonCursor&)>& read_root);

template <class Record>
class RecordTable {
 public:
  struct Field {
    FieldHead head;
    std::function<JsonReadStatus(JsonCursor&, Record&)> read;
  };

  RecordTable(RecordShape shape, std::vector<Field> fields) : shape_(shape) {
    for (auto& field : fields) {
      heads_.push_back(field.head);
      readers_.push_back(std::move(field.read));
    }
  }

  // The expected-type text, "struct X".
  std::string_view describe() const { return shape_.expected; }

  // The field a key names (its position in declaration order), or none: skip the member.
  std::optional<std::size_t> match_key(std::string_view key) const {
    for (std::size_t i = 0; i < heads_.size(); ++i) {
      if (heads_[i].key == key) return i;
    }
    return std::nullopt;
  }

  JsonReadResult<Record> read(JsonCursor& cursor) const {
    Record record{};
    OLTO_TRY(read_json_record_fields(cursor, shape_, heads_,
                                     [&](JsonCursor& at, std::size_t i) { return readers_[i](at, record); }));
    return record;
  }

 private:
  RecordShape shape_;
  std::vector<FieldHead> heads_;
  std::vector<std::function<JsonReadStatus(JsonCursor&, Record&)>> readers_;
};

// A field of a plain type: text, boolean, double, uint32_t, optional text, list of text.
template <class Record, class Value>
typename RecordTable<Record>::Field record_field(std::string_view key, Value Record::*member,
                                                Presence presence) {
  return {{key, presence}, [member](JsonCursor& cursor, Record& record) {
            return read_json_value(cursor, record.*member);
          }};
}

// A field whose value another reader reads: a nested record or a list of records.
// `reader` is a callable JsonCursor& -> JsonReadResult<Value>.
template <class Record, class Value, class Reader>
typename RecordTable<Record>::Field record_field(std::string_view key, Value Record::*member,
                                                Presence presence, Reader reader) {
  return {{key, presence},
          [member, reader](JsonCursor& cursor, Record& record) -> JsonReadStatus {
            record.*member = OLTO_TRY(reader(cursor));
            return Unit{};
          }};
}

// Reads a whole text as one value of `reader` (a callable JsonCursor& -> JsonReadResult<T>).
template <class T, class Reader>
JsonReadResult<T> read_json_text(std::string_view text, const Reader& reader) {
  std::optional<T> value;
  OLTO_TRY(read_json_document(text, [&](JsonCursor& cursor) -> JsonReadStatus {
    value.emplace(OLTO_TRY(reader(cursor)));
    return Unit{};
  }));
  return std::move(*value);
}

// Reads a whole text as one record of `table`.
template <class Record>
JsonReadResult<Record> read_json_record(std::string_view text, const RecordTable<Record>& table) {
  return read_json_text<Record>(text, [&](JsonCursor& cursor) { return table.read(cursor); });
}

}  // namespace olto::shell
