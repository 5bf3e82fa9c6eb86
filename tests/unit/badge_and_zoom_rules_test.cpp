// The pure rules behind the launcher badge and zoom commands: counting, which counts and
// labels are shown, label trimming and length, numeric labels, and zoom clamping.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "app/launcher_badge.h"
#include "app/zoom.h"

namespace olto {
namespace {

// The int64 extremes probe the overflow edges of counting, showing and number parsing.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Incrementing stops at 99999, and any count below 1 restarts at 1. So 41 gives 42, 99999 stays
// 99999, kMax drops to 99999, and both -5 and kMin give 1.
TEST(BadgeCount, IncrementStaysWithinOneTo99999) {
  struct Case {
    std::int64_t current, next;
  } cases[] = {{0, 1}, {1, 2}, {41, 42}, {99998, 99999}, {99999, 99999}, {kMax, 99999}, {-5, 1}, {kMin, 1}};
  for (const auto& c : cases) EXPECT_EQ(next_badge_count(c.current), c.next) << c.current;
}

// A count is shown only within 1..99999. Out-of-range counts are hidden rather than clamped,
// unlike next_badge_count. An absent count is hidden too, and value_or(-999) only labels a failure
// message.
TEST(BadgeCount, OnlyCountsWithinRangeAreShownAndNoneIsClamped) {
  struct Case {
    std::optional<std::int64_t> count;
    bool shown;
  } cases[] = {{std::nullopt, false}, {0, false}, {-1, false}, {1, true}, {42, true},
               {99999, true},         {100000, false}, {kMax, false}, {kMin, false}};
  for (const auto& c : cases) EXPECT_EQ(is_shown_badge_count(c.count), c.shown) << c.count.value_or(-999);
}

// Trimming removes Unicode white space such as U+3000, U+00A0, vertical tab, U+0085 and U+2028,
// and keeps interior spaces. A label that is empty after trimming becomes none without an error.
// Length is counted after trimming, so 16 letters padded with spaces fit, while 17 letters fail
// with the fixed message.
TEST(BadgeLabel, IsTrimmedOfUnicodeWhiteSpaceAndLimitedTo16Characters) {
  const std::string too_long = "Badge label must be 16 characters or fewer";
  struct Case {
    std::optional<std::string> label;
    std::optional<std::string> expected;  // the label kept, or none
    std::string error;
  } cases[] = {
      {std::nullopt, std::nullopt, ""},
      {"", std::nullopt, ""},
      {" \t\n ", std::nullopt, ""},
      {"  7  ", "7", ""},
      {"\u3000\u00a0\v\u0085x y\u2028", "x y", ""},
      {"•", "•", ""},
      {std::string(16, 'a'), std::string(16, 'a'), ""},
      {" " + std::string(16, 'a') + " ", std::string(16, 'a'), ""},
      {std::string(17, 'a'), std::nullopt, too_long},
      // Characters, not bytes: 16 Chinese characters are 48 bytes and fit.
      {"一二三四五六七八九十一二三四五六", "一二三四五六七八九十一二三四五六", ""},
      {"一二三四五六七八九十一二三四五六七", std::nullopt, too_long},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label.value_or("(absent)"));
    auto normalized = normalize_badge_label(c.label);
    // A non-empty error marks a refusal case, and there is no value to compare afterwards.
    if (!c.error.empty()) {
      ASSERT_FALSE(normalized.ok());
      EXPECT_EQ(normalized.error(), c.error);
      continue;
    }
    ASSERT_TRUE(normalized.ok()) << normalized.error();
    EXPECT_EQ(*normalized, c.expected);
  }
}

// Only an optional single sign followed by ASCII digits is a number. Leading zeros are allowed, so
// "007" is 7, and the exact int64 range holds. One past kMax is refused rather than wrapped. White
// space, exponents, hex, a bullet and a non-ASCII digit are all refused.
TEST(BadgeLabel, OnlyPlainDecimalNumbersWithinSigned64BitsAreNumbers) {
  struct Case {
    const char* label;
    std::optional<std::int64_t> number;
  } cases[] = {
      {"7", 7},
      {"+5", 5},
      {"-3", -3},
      {"0", 0},
      {"007", 7},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"9223372036854775808", std::nullopt},
      {"12345678901234567890", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {"5 ", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"•", std::nullopt},
      {"٣", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_badge_number(c.label), c.number) << c.label;
}

// The percent is divided by 100 and clamped to [0.3, 2]. So 125 gives 1.25, 29.9 gives 0.299 and
// is raised to 0.3, and 500 gives 5 and is lowered to 2. Zero, negatives and 1e308 land on the
// bounds too.
TEST(Zoom, PercentBecomesAFactorBetween0_3And2) {
  struct Case {
    double percent, factor;
  } cases[] = {{10, 0.3}, {30, 0.3}, {29.9, 0.3}, {125, 1.25}, {100, 1.0}, {200, 2.0}, {500, 2.0},
               {0, 0.3},  {-50, 0.3}, {1e308, 2.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(zoom_factor_for_percent(c.percent), c.factor) << c.percent;
}

}  // namespace
}  // namespace olto
