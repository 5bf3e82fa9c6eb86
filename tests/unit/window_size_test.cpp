#include "app/window_size.h"

#include <gtest/gtest.h>

using olto::LogicalSize;
using olto::WorkArea;

TEST(WindowSize, FitsTheConfiguredSizeToTheWorkArea) {
  const struct {
    const char* what;
    double width, height;
    std::optional<WorkArea> area;
    LogicalSize expected;
  } cases[] = {
      {"no monitor", 2000, 1200, std::nullopt, {2000, 1200}},
      {"fits already", 1200, 780, WorkArea{1920, 1080, 1}, {1200, 780}},
      {"too large at scale 1", 2000, 1200, WorkArea{1920, 1080, 1}, {1920, 1040}},
      {"too large at scale 2", 2000, 1200, WorkArea{1920, 1080, 2}, {960, 500}},
      {"work area 40 high or less leaves it alone", 2000, 1200, WorkArea{1920, 40, 1}, {2000, 1200}},
      {"empty work area leaves it alone", 2000, 1200, WorkArea{0, 1080, 1}, {2000, 1200}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(olto::fitted_inner_size(c.width, c.height, c.area), c.expected) << c.what;
  }
}

TEST(WindowSize, MinimumUsesTheConfiguredSizeForAnUnsetSide) {
  EXPECT_FALSE(olto::minimum_inner_size(1200, 780, 0, 0).has_value());
  EXPECT_EQ(olto::minimum_inner_size(1200, 780, 0, 300), (LogicalSize{1200, 300}));
  EXPECT_EQ(olto::minimum_inner_size(1200, 780, 640, 0), (LogicalSize{640, 780}));
  EXPECT_EQ(olto::minimum_inner_size(1200, 780, 640, 480), (LogicalSize{640, 480}));
}
