/*
 * Checks format_json_float, which writes the shortest digits that read back to the same double.
 * Also checks write_compact_json, which writes a JSON value with no spaces, keys in byte order and
 * minimal escaping, and fails instead of writing text that is not UTF-8.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "shell/json/json_text.h"

namespace {

using olto::shell::format_json_float;
using olto::shell::write_compact_json;

// Whole values below 1e16 are written out with a .0 suffix, and larger ones switch to exponent
// form. Small values stay decimal down to 0.00001 and use an exponent from 1e-6. Exponents carry
// no plus sign or padding, the sign of -0.0 is kept, and infinity and NaN become null.
TEST(JsonFloatText, Forms) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1200.0, "1200.0"},
      {780.0, "780.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1200.5, "1200.5"},
      {-3.25, "-3.25"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},  // 16 digits: still whole
      {1e16, "1e16"},
      {1.5e20, "1.5e20"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_json_float(c.value), c.text) << c.text;
}

// Both strtod and the JSON library must recover the exact double, so no digit may be lost near the
// switch points.
TEST(JsonFloatText, ReadsBackToTheSameValue) {
  // Values spread over the whole range, including ones near the switch-over points.
  for (double value : {123456.789, 2.0 / 3.0, 1e21, 4.35e-5, 99999.99999, 1e16 - 2, 6.02214076e23,
                       -1e-300, 0.30000000000000004}) {
    std::string text = format_json_float(value);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    auto parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed.get<double>(), value) << text;
  }
}

// Keys come out in byte order, so upper-case B precedes a and the multi-byte é goes last; integers
// have no fraction, while the float 1.0 keeps its .0.
TEST(CompactJson, WritesWithoutSpaceInKeyOrder) {
  nlohmann::json value = {{"b", 1.0}, {"a", {1u, -2, nullptr, true}}, {"B", "x"}, {"é", "y"}};
  auto text = write_compact_json(value);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"({"B":"x","a":[1,-2,null,true],"b":1.0,"é":"y"})");
}

TEST(CompactJson, EscapesOnlyWhatJsonRequires) {
  nlohmann::json value = std::string("q\" b\\ s/ é ✓ \n\t\x01\x1f\x7f", 21);
  auto text = write_compact_json(value);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, std::string("\"q\\\" b\\\\ s/ é ✓ \\n\\t\\u0001\\u001f\x7f\""));
  EXPECT_EQ(nlohmann::json::parse(*text), value);
}

// A string that is not valid UTF-8 and a binary value each give a failed result instead of text.
TEST(CompactJson, RefusesTextThatIsNotUtf8) {
  EXPECT_FALSE(write_compact_json({{"title", "\xff\xfe"}}).ok());
  EXPECT_FALSE(write_compact_json(nlohmann::json::binary({1, 2})).ok());
}

}  // namespace
