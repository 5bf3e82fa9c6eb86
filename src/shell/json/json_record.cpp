/*
 * Reads JSON straight from the token stream of a JsonCursor into typed C++ values, without
 * building a document first. Scalar readers take one token and check its kind; read_json_list and
 * read_json_record_fields read containers and call back once per element or field;
 * read_json_document requires the end of the text after the root value. Every error becomes a
 * JsonReadError whose line and column come from a token offset, and the first error ends the whole
 * read.
 */
#include "shell/json/json_record.h"

#include <limits>

#include "shell/json/json_text.h"

namespace olto::shell {

namespace {

JsonReadError error_at(const JsonCursor& cursor, std::string message, std::size_t offset) {
  TextPosition position = cursor.position_of(offset);
  return JsonReadError{std::move(message), position.line, position.column};
}

// The error a `failure` token carries.
JsonReadError failure_error(const JsonCursor& cursor, const JsonToken& token) {
  // A failure token carries the error message itself in its text, positioned at the token's end.
  return error_at(cursor, token.text, token.end);
}

// A token as the JSON value it begins, for its description.
nlohmann::json value_of(const JsonToken& token) {
  // Containers are described by their opening token only, so an object becomes an empty object
  // ("map") and an array "sequence"; null and every other kind fall to JSON null.
  switch (token.kind) {
    case JsonTokenKind::object_begin:
      return nlohmann::json::object();
    case JsonTokenKind::array_begin:
      return nlohmann::json::array();
    case JsonTokenKind::string:
      return token.text;
    case JsonTokenKind::boolean:
      return token.boolean;
    case JsonTokenKind::integer:
      return token.integer;
    case JsonTokenKind::unsigned_integer:
      return token.unsigned_integer;
    case JsonTokenKind::floating:
      return token.floating;
    default:
      return nullptr;
  }
}

// Refuses `token` (already taken from the cursor) as not the wanted type.
JsonReadError type_error(const JsonCursor& cursor, const JsonToken& token,
                         std::string_view expected) {
  if (token.kind == JsonTokenKind::failure) return failure_error(cursor, token);
  // For example a number 5 where a string is wanted reads "invalid type: integer `5`, expected a
  // string", placed at the end of the 5.
  return error_at(cursor, invalid_type_message(value_of(token), expected), token.end);
}

// Reads past one whole value of any shape.
JsonReadStatus skip_value(JsonCursor& cursor) {
  // Reads at least one token: a scalar ends the loop at once, while an opening token raises the
  // depth until its matching close brings it back to 0. For {"a":[1]} the depth goes 1, 2, 1, 0.
  // Meeting the end of the text is an error.
  std::size_t depth = 0;
  do {
    const JsonToken& token = cursor.next();
    switch (token.kind) {
      case JsonTokenKind::failure:
      case JsonTokenKind::end:
        return failure_error(cursor, token);
      case JsonTokenKind::object_begin:
      case JsonTokenKind::array_begin:
        ++depth;
        break;
      case JsonTokenKind::object_end:
      case JsonTokenKind::array_end:
        --depth;
        break;
      default:
        break;
    }
  } while (depth > 0);
  return Unit{};
}

JsonReadStatus read_object_form(JsonCursor& cursor, const RecordShape&,
                                const std::vector<FieldHead>& fields,
                                const std::function<JsonReadStatus(JsonCursor&, std::size_t)>& read_field) {
  // Tracks which known fields appeared, by declaration index, to catch duplicates and report
  // missing ones.
  std::vector<bool> seen(fields.size(), false);
  for (;;) {
    const JsonToken& token = cursor.next();
    if (token.kind == JsonTokenKind::failure) return failure_error(cursor, token);
    if (token.kind == JsonTokenKind::object_end) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        // Only required fields are checked here, so element_required and defaulted ones missing
        // from an object keep the struct's default; the first missing one in declaration order is
        // reported, at the closing brace.
        if (!seen[i] && fields[i].presence == Presence::required) {
          return error_at(cursor, "missing field `" + std::string(fields[i].key) + "`", token.end);
        }
      }
      return Unit{};
    }
    // Inside an object the parser only hands us keys here.
    std::optional<std::size_t> field;
    for (std::size_t i = 0; i < fields.size() && !field; ++i) {
      if (fields[i].key == token.text) field = i;
    }
    if (!field) {
      // Unknown keys are not recorded in seen, so they may repeat; their values are still read
      // through to leave the cursor on the next key.
      OLTO_TRY(skip_value(cursor));
      continue;
    }
    if (seen[*field]) {
      // Reported at the end of the repeated key, before its value is read.
      return error_at(cursor, "duplicate field `" + token.text + "`", token.end);
    }
    seen[*field] = true;
    OLTO_TRY(read_field(cursor, *field));
  }
}

JsonReadStatus read_array_form(JsonCursor& cursor, const RecordShape& shape,
                               const std::vector<FieldHead>& fields,
                               const std::function<JsonReadStatus(JsonCursor&, std::size_t)>& read_field) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const JsonToken& token = cursor.peek();
    if (token.kind == JsonTokenKind::failure) return failure_error(cursor, token);
    if (token.kind == JsonTokenKind::array_end) {
      // A defaulted field past the array's end keeps its default and the loop goes on; a later
      // required or element_required field still fails. With fields [a required, b required] the
      // array [1] stops at i = 1 with "invalid length 1, expected struct X with 2 elements".
      if (fields[i].presence == Presence::defaulted) continue;
      return error_at(cursor,
                      "invalid length " + std::to_string(i) + ", expected " +
                          std::string(shape.expected_length),
                      token.end);
    }
    OLTO_TRY(read_field(cursor, i));
  }
  const JsonToken& after = cursor.peek();
  if (after.kind == JsonTokenKind::array_end) {
    cursor.next();
    return Unit{};
  }
  if (after.kind == JsonTokenKind::failure) return failure_error(cursor, after);
  if (shape.surplus == SurplusElements::trailing_characters) {
    // Placed one offset past the start of the first surplus element.
    return error_at(cursor, "trailing characters", after.start + 1);
  }
  // Count every element, as a reader that took the whole array first would.
  std::size_t count = fields.size();
  while (cursor.peek().kind != JsonTokenKind::array_end) {
    OLTO_TRY(skip_value(cursor));
    ++count;
  }
  const JsonToken& close = cursor.next();
  return error_at(cursor,
                  "invalid length " + std::to_string(count) + ", expected fewer elements in array",
                  close.end);
}

}  // namespace

std::string to_string(const JsonReadError& error) {
  return error.message + " at line " + std::to_string(error.line) + " column " +
         std::to_string(error.column);
}

std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      // The dump keeps the quotes, giving string "abc" without backticks; invalid UTF-8 is
      // replaced rather than raising an exception.
      return "string " +
             value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + format_json_float(value.get<double>()) + "`";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::object:
      return "map";
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::binary:
      return "byte array";
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      break;
  }
  return "null";
}

std::string invalid_type_message(const nlohmann::json& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

JsonReadStatus read_json_value(JsonCursor& cursor, std::string& out) {
  // Non-const so the string can be moved out of the token instead of copied.
  JsonToken& token = cursor.next();
  if (token.kind != JsonTokenKind::string) return type_error(cursor, token, "a string");
  out = std::move(token.text);
  return Unit{};
}

JsonReadStatus read_json_value(JsonCursor& cursor, bool& out) {
  const JsonToken& token = cursor.next();
  if (token.kind != JsonTokenKind::boolean) return type_error(cursor, token, "a boolean");
  out = token.boolean;
  return Unit{};
}

JsonReadStatus read_json_value(JsonCursor& cursor, double& out) {
  const JsonToken& token = cursor.next();
  switch (token.kind) {
    case JsonTokenKind::integer:
      // Every JSON number is accepted; integers are converted to double, so 64-bit values beyond
      // 2^53 round to the nearest double.
      out = static_cast<double>(token.integer);
      return Unit{};
    case JsonTokenKind::unsigned_integer:
      out = static_cast<double>(token.unsigned_integer);
      return Unit{};
    case JsonTokenKind::floating:
      out = token.floating;
      return Unit{};
    default:
      return type_error(cursor, token, "f64");
  }
}

JsonReadStatus read_json_value(JsonCursor& cursor, std::uint32_t& out) {
  const JsonToken& token = cursor.next();
  constexpr auto max = std::numeric_limits<std::uint32_t>::max();
  // Only unsigned tokens up to 4294967295 fit. An integer token or a larger unsigned one is a
  // wrong value, not a wrong type: 4294967296 gives "invalid value: integer `4294967296`, expected
  // u32"; a float or text still gets "invalid type".
  if (token.kind == JsonTokenKind::unsigned_integer && token.unsigned_integer <= max) {
    out = static_cast<std::uint32_t>(token.unsigned_integer);
    return Unit{};
  }
  if (token.kind == JsonTokenKind::unsigned_integer || token.kind == JsonTokenKind::integer) {
    return error_at(cursor, "invalid value: " + describe_json_value(value_of(token)) + ", expected u32",
                    token.end);
  }
  return type_error(cursor, token, "u32");
}

JsonReadStatus read_json_value(JsonCursor& cursor, std::optional<std::string>& out) {
  // Only an explicit null empties the value; anything else goes to the string reader, so a number
  // reports "expected a string".
  if (cursor.peek().kind == JsonTokenKind::null) {
    cursor.next();
    out.reset();
    return Unit{};
  }
  std::string text;
  OLTO_TRY(read_json_value(cursor, text));
  out = std::move(text);
  return Unit{};
}

JsonReadStatus read_json_value(JsonCursor& cursor, std::vector<std::string>& out) {
  return read_json_list(cursor, [&](JsonCursor& at) -> JsonReadStatus {
    std::string element;
    OLTO_TRY(read_json_value(at, element));
    out.push_back(std::move(element));
    return Unit{};
  });
}

JsonReadStatus read_json_list(JsonCursor& cursor,
                              const std::function<JsonReadStatus(JsonCursor&)>& read_element) {
  // The element reader must take exactly one value per call, since the loop peeks for the closing
  // bracket after each; an empty array returns at once.
  const JsonToken& open = cursor.next();
  if (open.kind != JsonTokenKind::array_begin) return type_error(cursor, open, "a sequence");
  for (;;) {
    const JsonToken& token = cursor.peek();
    if (token.kind == JsonTokenKind::failure) return failure_error(cursor, token);
    if (token.kind == JsonTokenKind::array_end) {
      cursor.next();
      return Unit{};
    }
    OLTO_TRY(read_element(cursor));
  }
}

JsonReadStatus read_json_record_fields(
    JsonCursor& cursor, const RecordShape& shape, const std::vector<FieldHead>& fields,
    const std::function<JsonReadStatus(JsonCursor&, std::size_t)>& read_field) {
  const JsonToken& open = cursor.next();
  // The first token picks the form; any other value is an invalid type naming shape.expected, such
  // as "struct X".
  if (open.kind == JsonTokenKind::object_begin) {
    return read_object_form(cursor, shape, fields, read_field);
  }
  if (open.kind == JsonTokenKind::array_begin) {
    return read_array_form(cursor, shape, fields, read_field);
  }
  return type_error(cursor, open, shape.expected);
}

JsonReadStatus read_json_document(std::string_view text,
                                  const std::function<JsonReadStatus(JsonCursor&)>& read_root) {
  JsonCursor cursor(text);
  OLTO_TRY(read_root(cursor));
  // Any token other than the end after the root value is reported through failure_error, with that
  // token's text and end.
  const JsonToken& after = cursor.next();
  if (after.kind == JsonTokenKind::end) return Unit{};
  return failure_error(cursor, after);
}

}  // namespace olto::shell
