// The pure rules of the page's notification commands: the id check and the reader of the
// `params` record, with the texts the page receives.
#include <gtest/gtest.h>

#include <string>

#include "app/notification.h"

namespace olto {
namespace {

// validate_notification_id and close_notification give the same errors. Length is counted in bytes
// and checked first, so 70 spaces report the length. 32 copies of é are 64 bytes and fail only on
// characters, while 33 are 66 bytes and fail on length. Only ASCII letters, digits, - and _ pass,
// so an embedded NUL is refused.
TEST(NotificationId, LengthIsTestedBeforeCharacters) {
  const std::string length = "Notification id must be 1-64 characters";
  const std::string chars = "Notification id must be alphanumeric, '-' or '_'";
  struct Case {
    std::string id;
    std::string expected;  // "" for valid
  } cases[] = {
      {"", length},
      {std::string(64, 'a'), ""},
      {std::string(65, 'a'), length},
      {std::string(70, ' '), length},
      {"olto-1-abc_XYZ09", ""},
      {"has space", chars},
      {"café", chars},
      {"a.b", chars},
      {"a/b", chars},
      {std::string("nul\0byte", 8), chars},
      // 32 two-byte letters are 64 bytes: the length passes, the characters do not.
      {[] { std::string s; for (int i = 0; i < 32; ++i) s += "é"; return s; }(), chars},
      {[] { std::string s; for (int i = 0; i < 33; ++i) s += "é"; return s; }(), length},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto valid = validate_notification_id(c.id);
    // An empty text stands for success, so valid and invalid cases share one column.
    EXPECT_EQ(valid.ok() ? "" : valid.error(), c.expected);
    auto closed = close_notification(c.id);
    EXPECT_EQ(closed.ok() ? "" : closed.error(), c.expected);
  }
}

// In object form keys may come in any order, silent defaults to false, and unknown keys are
// skipped even when repeated. The array form takes id, title, body, icon and silent in that order,
// with silent optional.
TEST(NotificationParamsReader, AcceptsObjectAndArrayForms) {
  struct Case {
    const char* json;
    NotificationParams expected;
  } cases[] = {
      {R"({"id":"n1","title":"T","body":"B","icon":"","silent":true})", {"n1", "T", "B", "", true}},
      {R"({"icon":"i","body":"B","title":"T","id":"n1"})", {"n1", "T", "B", "i", false}},
      {R"({"id":"n1","title":"T","body":"B","icon":"i","extra":{"x":[1,2]},"extra":3})", {"n1", "T", "B", "i", false}},
      {R"(["n1","T","B","i"])", {"n1", "T", "B", "i", false}},
      {R"(["n1","T","B","i",true])", {"n1", "T", "B", "i", true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = read_notification_params(c.json);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->id, c.expected.id);
    EXPECT_EQ(read->title, c.expected.title);
    EXPECT_EQ(read->body, c.expected.body);
    EXPECT_EQ(read->icon, c.expected.icon);
    EXPECT_EQ(read->silent, c.expected.silent);
  }
}

// Only the message is compared, so no position appears. Length errors name struct
// NotificationParams with 5 elements, and a sixth element is counted as surplus. A three-element
// array reports length 3 because icon, at index 3, is the first element missing.
TEST(NotificationParamsReader, RefusalsUseTheRecordsOwnExpectedTexts) {
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"title":"T","body":"B"})", "missing field `id`"},
      {R"({"id":"n","title":"T","icon":"i"})", "missing field `body`"},
      {R"({"id":"n","id":"m","title":"T","body":"B","icon":"i"})", "duplicate field `id`"},
      {R"({"id":"n","title":"T","body":"B","icon":"i","silent":null})",
       "invalid type: null, expected a boolean"},
      {R"({"id":"n","title":"T","body":7,"icon":"i"})", "invalid type: integer `7`, expected a string"},
      {R"(["n","T","B"])", "invalid length 3, expected struct NotificationParams with 5 elements"},
      {R"([])", "invalid length 0, expected struct NotificationParams with 5 elements"},
      {R"(["n","T","B","i",false,"x"])", "invalid length 6, expected fewer elements in array"},
      {R"("n")", "invalid type: string \"n\", expected struct NotificationParams"},
      {R"(null)", "invalid type: null, expected struct NotificationParams"},
      {R"(5)", "invalid type: integer `5`, expected struct NotificationParams"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = read_notification_params(c.json);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, c.message);
  }
}

TEST(NotificationOutcome, IsWrittenCompactlyInItsOwnOrder) {
  // A default outcome writes both members as false, compact, with nativeClick before suppressed.
  EXPECT_EQ(write_notification_outcome(NotificationOutcome{}).dump(), R"({"nativeClick":false,"suppressed":false})");
}

}  // namespace
}  // namespace olto
