#pragma once
// A JSON text as the flat list of tokens that the record readers walk, each with the byte
// offsets where it begins and ends.
//
// nlohmann's SAX parser does the lexing. We keep its events in document order and stop at the
// first syntax error, which becomes the last token: a reader walking the list therefore meets
// errors in the order of the text, so a record error early in a document wins over a syntax
// error later in it, as with a streaming reader. A DOM would also hide duplicate keys.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace olto::shell {

enum class JsonTokenKind : std::uint8_t {
  object_begin,
  object_end,
  array_begin,
  array_end,
  key,
  string,
  boolean,
  null,
  integer,           // negative integers
  unsigned_integer,  // integers from 0 up to 2^64-1
  floating,          // numbers with a fraction or an exponent, and larger integers
  failure,           // the text cannot be read on from here; `text` says why
  end,               // nothing but white space followed the top-level value
};

struct JsonToken {
  JsonTokenKind kind = JsonTokenKind::end;
  std::string text;  // key, string value or failure message
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::size_t start = 0;  // offset of the token's first byte
  std::size_t end = 0;    // offset just past it; for a failure, where reading stopped
};

// Arrays and objects nest at most this deep less one: 127 levels are read, the 128th is refused.
inline constexpr std::size_t kJsonNestingLimit = 128;

struct TextPosition {
  std::size_t line = 0;    // from 1
  std::size_t column = 0;  // bytes read on that line; 0 right after a line break
};

// Walks the tokens of one text. The text must outlive the cursor.
class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text);

  const JsonToken& peek() const { return tokens_[index_]; }
  // The current token, then moves on. The last token (`failure` or `end`) is never passed.
  JsonToken& next();

  // Line and column of the text up to (not including) `offset`.
  TextPosition position_of(std::size_t offset) const;

 private:
  std::string_view text_;
  std::vector<JsonToken> tokens_;
  std::size_t index_ = 0;
};

}  // namespace olto::shell
