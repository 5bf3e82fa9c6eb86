/*
 * Checks OLTO_TRY on Result and Status: it yields the success value or returns the first error
 * from the enclosing function. A Result with another error type passes that error on unchanged.
 * With to_string(Position) defined alongside, to_result() turns that error into text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/result.h"

namespace olto {
namespace {

struct Position {
  int line = 0;
};
std::string to_string(const Position& at) { return "at line " + std::to_string(at.line); }

// Two steps; the second runs only when the first succeeded.
Result<int> add_steps(Result<int> first, std::vector<std::string>& ran) {
  int a = OLTO_TRY(std::move(first));
  ran.push_back("second");
  // An input of -1 passes the first step and fails here, so the reported error is "negative" even
  // though "second" was recorded.
  Status checked = a < 0 ? Status(make_error("negative")) : ok_status();
  OLTO_TRY(checked);
  return a + 1;
}

TEST(Result, TryGivesTheValueOrPassesTheFirstFailureOn) {
  std::vector<std::string> ran;
  EXPECT_EQ(*add_steps(41, ran), 42);
  EXPECT_EQ(ran, std::vector<std::string>{"second"});

  ran.clear();
  auto failed = add_steps(make_error("no first"), ran);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no first");
  EXPECT_TRUE(ran.empty());

  EXPECT_EQ(add_steps(-1, ran).error(), "negative");
}

TEST(Result, OtherErrorKindsPassOnUnchangedAndBecomeTextOnRequest) {
  auto read = [](Result<int, Position> step) -> Result<int, Position> { return OLTO_TRY(std::move(step)) * 2; };
  EXPECT_EQ(read(Position{7}).error().line, 7);
  EXPECT_EQ(read(Position{7}).to_result().error(), "at line 7");
  EXPECT_EQ(*read(4).to_result(), 8);
}

}  // namespace
}  // namespace olto
