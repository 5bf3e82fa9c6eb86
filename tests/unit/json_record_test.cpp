/*
 * Exercises the record reader. A RecordTable lists a struct's fields, each bound to a member with
 * a presence rule. read_json_record fills the struct from either a JSON object keyed by field name
 * or a JSON array in field order. A failure comes back as an error with a fixed wording and a line
 * and column in the text. Note is also read as a nested list inside Kinds through read_notes, so
 * errors found deep in the text surface from the outer read.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/json/json_record.h"

namespace {

using olto::shell::JsonCursor;
using olto::shell::Presence;
using olto::shell::read_json_record;
using olto::shell::RecordTable;
using olto::shell::SurplusElements;

// A record shaped like the page's notification arguments: the array form of a record whose
// surplus elements are counted rather than refused at the first one.
struct Note {
  std::string id;
  std::string title;
  bool silent = false;
};

// Built once as a function-local static and shared by every read. The first group gives the name
// used in type errors, the text used in length errors, and the handling of extra array elements;
// invalid_length counts them all and reports the total.
const RecordTable<Note>& note_table() {
  static const RecordTable<Note> table(
      {"struct Note", "struct Note with 3 elements", SurplusElements::invalid_length},
      {olto::shell::record_field("id", &Note::id, Presence::required),
       olto::shell::record_field("title", &Note::title, Presence::required),
       olto::shell::record_field("silent", &Note::silent, Presence::defaulted)});
  return table;
}

// Passed as the custom reader of Kinds::notes, so each list element goes through the Note table
// and may itself be an object or an array.
olto::shell::JsonReadResult<std::vector<Note>> read_notes(JsonCursor& cursor) {
  return olto::shell::read_json_list_of<Note>(cursor,
                                              [](JsonCursor& at) { return note_table().read(at); });
}

// One record with every kind of field, for the value rules.
struct Kinds {
  std::string text;
  bool flag = false;
  double number = 0.5;
  std::uint32_t count = 7;
  // element_required lets an object leave label out but makes its array element mandatory; there,
  // null reads as no value.
  std::optional<std::string> label;
  std::vector<std::string> tags;
  std::vector<Note> notes;
};

const RecordTable<Kinds>& kinds_table() {
  // trailing_characters refuses an element past the seventh as trailing text at that element's
  // position, instead of counting surplus elements.
  static const RecordTable<Kinds> table(
      {"struct Kinds", "struct Kinds with 7 elements", SurplusElements::trailing_characters},
      {olto::shell::record_field("text", &Kinds::text, Presence::required),
       olto::shell::record_field("flag", &Kinds::flag, Presence::defaulted),
       olto::shell::record_field("number", &Kinds::number, Presence::defaulted),
       olto::shell::record_field("count", &Kinds::count, Presence::defaulted),
       olto::shell::record_field("label", &Kinds::label, Presence::element_required),
       olto::shell::record_field("tags", &Kinds::tags, Presence::defaulted),
       olto::shell::record_field("notes", &Kinds::notes, Presence::defaulted, read_notes)});
  return table;
}

// Collapses a read into one string so table cases can compare success and failure alike; to_string
// puts the position after the message.
std::string error_of(std::string_view text) {
  auto read = read_json_record(text, kinds_table());
  if (read) return "accepted";
  return to_string(read.error());
}

// Strings are quoted with JSON escapes, except that the slash and non-ASCII letters stay raw.
// Numbers and booleans sit in backticks, and a whole float keeps its .0, so 100.0 is not mistaken
// for an integer.
TEST(JsonRecordDescribe, FoundValues) {
  struct Case {
    nlohmann::json value;
    const char* text;
  };
  const Case cases[] = {
      {"abc", "string \"abc\""},
      {"a\"\\/é", "string \"a\\\"\\\\/é\""},
      {5, "integer `5`"},
      {-5, "integer `-5`"},
      {18446744073709551615ull, "integer `18446744073709551615`"},
      {1.5, "floating point `1.5`"},
      {100.0, "floating point `100.0`"},
      {true, "boolean `true`"},
      {nullptr, "null"},
      {nlohmann::json::object(), "map"},
      {nlohmann::json::array(), "sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(olto::shell::describe_json_value(c.value), c.text);
  EXPECT_EQ(olto::shell::invalid_type_message(5, "a string"),
            "invalid type: integer `5`, expected a string");
}

// Columns count from 1 and point at the last character of a refused scalar: in the count case,
// 4294967296 spans columns 21 to 30, so 30 is reported. A refused map is reported at its opening
// brace, and a missing field at the closing brace of its object. Out-of-range integers are invalid
// values, while any float, even 1e2, is the wrong type for a u32; f64 accepts an integer.
TEST(JsonRecordRead, ValueRules) {
  struct Case {
    const char* text;
    const char* outcome;
  };
  const Case cases[] = {
      {R"({"text":"a"})", "accepted"},
      {R"({"text":"a","count":0})", "accepted"},
      {R"({"text":"a","count":4294967295})", "accepted"},
      {R"({"text":"a","count":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
      {R"({"text":"a","count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {R"({"text":"a","count":100.0})",
       "invalid type: floating point `100.0`, expected u32 at line 1 column 25"},
      {R"({"text":"a","count":1e2})",
       "invalid type: floating point `100.0`, expected u32 at line 1 column 23"},
      {R"({"text":"a","count":"5"})", "invalid type: string \"5\", expected u32 at line 1 column 23"},
      {R"({"text":"a","number":3})", "accepted"},
      {R"({"text":"a","number":true})", "invalid type: boolean `true`, expected f64 at line 1 column 25"},
      {R"({"text":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"text":"a","flag":null})", "invalid type: null, expected a boolean at line 1 column 23"},
      {R"({"text":"a","label":null})", "accepted"},
      {R"({"text":"a","label":1})", "invalid type: integer `1`, expected a string at line 1 column 21"},
      {R"({"text":"a","tags":{}})", "invalid type: map, expected a sequence at line 1 column 20"},
      {R"({"text":"a","tags":["x",2]})",
       "invalid type: integer `2`, expected a string at line 1 column 25"},
      {R"({"text":"a","notes":[["i","t"],{"id":"i"}]})",
       "missing field `title` at line 1 column 41"},
      {R"({"text":"a","notes":[5]})", "invalid type: integer `5`, expected struct Note at line 1 column 22"},
      {R"("text")", "invalid type: string \"text\", expected struct Kinds at line 1 column 6"},
      {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
           "literal at line 1 column 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.outcome) << c.text;
}

// Errors are reported as the reader reaches them, so the earliest problem in the text decides. A
// duplicate key is reported at its end, and trailing text is reported at its first non-space
// character.
TEST(JsonRecordRead, ObjectForm) {
  struct Case {
    const char* text;
    const char* outcome;
  };
  const Case cases[] = {
      // Missing required keys are checked at the closing brace.
      {"{\n  \"flag\": true\n}", "missing field `text` at line 3 column 1"},
      {R"({"text":"a","text":"b"})", "duplicate field `text` at line 1 column 18"},
      // Unknown keys are skipped, may repeat, but must be well-formed.
      {R"({"x":[1,{"y":null}],"text":"a","x":2})", "accepted"},
      {R"({"x":[1,},"text":"a"})",
       "syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal at "
       "line 1 column 9"},
      // The first error in the text wins over a later syntax error.
      {R"({"text":5,"x":[})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {"{\"text\":\"a\"}\n  x", "trailing characters at line 2 column 3"},
      {R"({"text":"a"} {})", "trailing characters at line 1 column 14"},
      {"\xEF\xBB\xBF{\"text\":\"a\"}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.outcome) << c.text;
}

TEST(JsonRecordRead, ArrayForm) {
  struct Case {
    const char* text;
    const char* outcome;
  };
  // The reported length is the index of the first required element the array lacks, not the
  // array's size: [] lacks text at index 0, and ["a"] lacks label at index 4, because flag, number
  // and count may be left out.
  const Case cases[] = {
      {R"([])", "invalid length 0, expected struct Kinds with 7 elements at line 1 column 2"},
      // `label` has a default in the object form but its element must be present.
      {R"(["a"])", "invalid length 4, expected struct Kinds with 7 elements at line 1 column 5"},
      {R"(["a",true,1,2,null])", "accepted"},
      {R"(["a",true,1,2,"l",["t"],[]])", "accepted"},
      {R"(["a",true,1,2,"l",["t"],[], 5])", "trailing characters at line 1 column 29"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.outcome) << c.text;

  // A float in the number slot and null in the label slot, with tags and notes left out.
  auto read = read_json_record(R"(["a",true,1.25,2,null])", kinds_table());
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->text, "a");
  EXPECT_TRUE(read->flag);
  EXPECT_EQ(read->number, 1.25);
  EXPECT_EQ(read->count, 2u);
  EXPECT_FALSE(read->label.has_value());
}

// Under invalid_length every surplus element counts once whatever its shape, so a trailing array
// and object bring the length to 5. No position appears here because only the message member is
// compared.
TEST(JsonRecordRead, SurplusElementsCounted) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"(["i","t"])", nullptr},
      {R"(["i","t",true])", nullptr},
      {R"(["i"])", "invalid length 1, expected struct Note with 3 elements"},
      {R"(["i","t",true,1])", "invalid length 4, expected fewer elements in array"},
      {R"(["i","t",true,[1,2],{"a":3}])", "invalid length 5, expected fewer elements in array"},
      {R"({"id":"i","title":"t","extra":1})", nullptr},
  };
  for (const auto& c : cases) {
    auto read = read_json_record(c.text, note_table());
    if (!c.message) {
      EXPECT_TRUE(read.ok()) << c.text;
    } else {
      ASSERT_FALSE(read.ok()) << c.text;
      EXPECT_EQ(read.error().message, c.message) << c.text;
    }
  }
}

std::string nested(std::size_t levels, const std::string& inner) {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

// With the record as level 1, 126 nested arrays give 127 levels and pass, while 127 give 128 and
// are refused. The deep case also lacks text, yet the depth error is what comes back.
TEST(JsonRecordRead, NestingLimitCountsFromTheTop) {
  // The record itself is the first level.
  EXPECT_EQ(error_of("{\"text\":\"a\",\"x\":" + nested(126, "") + "}"), "accepted");
  auto refused = read_json_record("{\"text\":\"a\",\"x\":" + nested(127, "") + "}", kinds_table());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "recursion limit exceeded");
  // Far deeper input is refused the same way, without the reader going deep itself.
  auto deep = read_json_record("{\"x\":" + nested(100000, "1") + "}", kinds_table());
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
}

// to_result turns the error into one string; column 2 is the closing brace where the missing field
// is noticed.
TEST(JsonRecordRead, ErrorAsResultCarriesPosition) {
  auto result = read_json_record("{}", kinds_table()).to_result();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "missing field `text` at line 1 column 2");
}

}  // namespace
