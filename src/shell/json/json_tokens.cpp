/*
 * Builds the token list behind JsonCursor by running nlohmann's SAX parser over the text through
 * CountingIterator, which raises a shared byte counter each time the lexer takes a byte.
 * TokenRecorder reads that counter at each event to set a token's end offset. It finds the token's
 * start by skipping white space and one separator after the previous token's end. It appends one
 * failure token at the first syntax error, at too deep nesting or at a premature end; otherwise
 * finish appends an end token. The constructor leaves the list never empty and always ending in
 * failure or end, which peek and next rely on.
 */
#include "shell/json/json_tokens.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <utility>

namespace olto::shell {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a text for nlohmann and counts the bytes the lexer has taken, which is how we learn
// where each SAX event happened.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* at, std::size_t* consumed) : at_(at), consumed_(consumed) {}

  reference operator*() const { return *at_; }
  // Each advance adds one to the counter the recorder reads, so after any event the counter is the
  // number of bytes the lexer has taken, including a byte it read only to look ahead.
  CountingIterator& operator++() {
    ++at_;
    ++*consumed_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  // Only positions are compared, so the iterator built at the text's end stops the lexer exactly
  // there.
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_ = nullptr;
  std::size_t* consumed_ = nullptr;
};

// nlohmann reports only its own exception text, "[json.exception.parse_error.101] parse
// error at line 1, column 5: syntax error ..."; we keep the part after the position, since
// our errors carry the position themselves.
std::string bare_message(const std::string& what) {
  std::string_view text(what);
  if (text.starts_with("[json.exception.")) {
    auto close = text.find("] ");
    if (close != std::string_view::npos) text.remove_prefix(close + 2);
  }
  if (text.starts_with("parse error")) {
    auto colon = text.find(": ");
    if (colon != std::string_view::npos) text.remove_prefix(colon + 2);
  }
  return std::string(text);
}

// Shares the byte counter with CountingIterator by reference and tracks the nesting depth, the
// previous token's end and whether the top-level value is complete.
class TokenRecorder : public nlohmann::json_sax<nlohmann::json> {
 public:
  TokenRecorder(std::string_view text, const std::size_t& consumed, std::vector<JsonToken>& tokens)
      : text_(text), consumed_(consumed), tokens_(tokens) {}

  // Literals and strings end where the counter stands; numbers need number_end because of the
  // lexer's lookahead.
  bool null() override { return scalar(token(JsonTokenKind::null), consumed_); }
  bool boolean(bool value) override {
    JsonToken t = token(JsonTokenKind::boolean);
    t.boolean = value;
    return scalar(std::move(t), consumed_);
  }
  bool number_integer(number_integer_t value) override {
    JsonToken t = token(JsonTokenKind::integer);
    t.integer = value;
    return scalar(std::move(t), number_end());
  }
  bool number_unsigned(number_unsigned_t value) override {
    JsonToken t = token(JsonTokenKind::unsigned_integer);
    t.unsigned_integer = value;
    return scalar(std::move(t), number_end());
  }
  // The number's source text is ignored; only the parsed double is kept.
  bool number_float(number_float_t value, const string_t&) override {
    JsonToken t = token(JsonTokenKind::floating);
    t.floating = value;
    return scalar(std::move(t), number_end());
  }
  bool string(string_t& value) override {
    JsonToken t = token(JsonTokenKind::string);
    t.text = std::move(value);
    return scalar(std::move(t), consumed_);
  }
  bool binary(binary_t&) override { return true; }  // the JSON text format has none

  bool start_object(std::size_t) override { return open(JsonTokenKind::object_begin); }
  bool end_object() override { return close(JsonTokenKind::object_end); }
  bool start_array(std::size_t) override { return open(JsonTokenKind::array_begin); }
  bool end_array() override { return close(JsonTokenKind::array_end); }
  // Keys go through push, not scalar: a key never completes the top-level value.
  bool key(string_t& name) override {
    JsonToken t = token(JsonTokenKind::key);
    t.text = std::move(name);
    push(std::move(t), consumed_);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    if (root_done_) {
      // Whatever nlohmann found wrong, it is something after a complete value.
      fail("trailing characters", start_after(previous_end_) + 1);
    } else {
      // Clamped so that the failure offset never passes the end of the text.
      fail(bare_message(error.what()), std::min(position, text_.size()));
    }
    return false;
  }

  // A failure is zero-width: start and end both mark where reading stopped.
  void fail(std::string message, std::size_t at) {
    JsonToken t = token(JsonTokenKind::failure);
    t.text = std::move(message);
    t.start = at;
    t.end = at;
    tokens_.push_back(std::move(t));
  }

  void finish() {
    JsonToken t = token(JsonTokenKind::end);
    // The end token sits at the very end of the text, past any trailing white space.
    t.start = t.end = text_.size();
    tokens_.push_back(std::move(t));
  }

 private:
  static JsonToken token(JsonTokenKind kind) {
    JsonToken t;
    t.kind = kind;
    return t;
  }

  // Where the next token begins: past white space and at most one separator.
  std::size_t start_after(std::size_t offset) const {
    auto skip_space = [&] {
      while (offset < text_.size() && is_json_space(text_[offset])) ++offset;
    };
    skip_space();
    // Only the one ',' or ':' between two tokens is skipped: in {"a" : 1} the key ends at 4, the
    // space is skipped to ':' at 5, then past it and the next space to the '1' at 7.
    if (offset < text_.size() && (text_[offset] == ',' || text_[offset] == ':')) {
      ++offset;
      skip_space();
    }
    return offset;
  }

  // The lexer reads one byte past a number to see where it ends (a number always ends in a
  // digit), unless the text ended there.
  std::size_t number_end() const {
    // In "[12]" the lexer has read the ']' as well, so the counter is 4 and the end becomes 3; in
    // "12" alone nothing follows, so the counter stays 2 and is kept.
    std::size_t end = consumed_;
    if (end > 0 && !is_digit(text_[end - 1])) --end;
    return end;
  }

  void push(JsonToken t, std::size_t end) {
    // SAX events give no start offset, so each start is derived from the previous token's end, and
    // this token's end becomes the next one's reference.
    t.start = start_after(previous_end_);
    t.end = end;
    previous_end_ = end;
    tokens_.push_back(std::move(t));
  }

  bool scalar(JsonToken t, std::size_t end) {
    push(std::move(t), end);
    // A scalar at depth 0 is the whole document, so any later error is reported as trailing
    // characters.
    if (depth_ == 0) root_done_ = true;
    return true;
  }

  bool open(JsonTokenKind kind) {
    // Refuses when depth_ is already 127: levels 1 to 127 open, the 128th fails at the offset just
    // past its bracket.
    if (depth_ + 1 >= kJsonNestingLimit) {
      fail("recursion limit exceeded", consumed_);
      return false;
    }
    ++depth_;
    push(token(kind), consumed_);
    return true;
  }

  bool close(JsonTokenKind kind) {
    --depth_;
    push(token(kind), consumed_);
    // Returning to depth 0 means the top-level array or object has just closed.
    if (depth_ == 0) root_done_ = true;
    return true;
  }

  std::string_view text_;
  // Refers to the constructor's local counter, which is valid because the recorder lives only
  // inside that constructor.
  const std::size_t& consumed_;
  std::vector<JsonToken>& tokens_;
  std::size_t depth_ = 0;
  // Starts at 0, so the first token's start skips leading white space.
  std::size_t previous_end_ = 0;
  bool root_done_ = false;
};

}  // namespace

JsonCursor::JsonCursor(std::string_view text) : text_(text) {
  std::size_t consumed = 0;
  TokenRecorder recorder(text, consumed, tokens_);
  // nlohmann skips a leading byte order mark; JSON text has none, so it is no value.
  if (text.starts_with("\xEF\xBB\xBF")) {
    // Stops before parsing, so the list holds just this one failure.
    recorder.fail("expected value", 1);
    return;
  }
  try {
    // Both iterators point at the same counter; only the one that advances changes it.
    CountingIterator first(text.data(), &consumed);
    CountingIterator last(text.data() + text.size(), &consumed);
    // A false result means the recorder has already appended a failure, so no end token is added.
    if (nlohmann::json::sax_parse(first, last, &recorder)) recorder.finish();
  } catch (const std::exception& e) {
    // An exception's message becomes a failure at the number of bytes read so far.
    recorder.fail(bare_message(e.what()), consumed);
  }
  if (tokens_.empty() || (tokens_.back().kind != JsonTokenKind::failure &&
                          tokens_.back().kind != JsonTokenKind::end)) {
    // Makes sure the list always ends in failure or end, whatever way parsing stopped.
    recorder.fail("unexpected end of input", consumed);
  }
}

// Returns a mutable reference, so a reader may move the token's text out; at the last token each
// call returns that same token again.
JsonToken& JsonCursor::next() {
  JsonToken& current = tokens_[index_];
  if (index_ + 1 < tokens_.size()) ++index_;
  return current;
}

// For "a\nbc" and offset 3: one line break comes before, so the line is 2, the last break is at 1,
// and the column is 3 - 1 - 1 = 1, counted in bytes.
TextPosition JsonCursor::position_of(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  std::string_view before = text_.substr(0, offset);
  TextPosition position;
  position.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  auto last_break = before.rfind('\n');
  position.column = last_break == std::string_view::npos ? offset : offset - last_break - 1;
  return position;
}

}  // namespace olto::shell
