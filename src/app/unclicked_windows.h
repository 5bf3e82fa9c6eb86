#pragma once
// Windows that pages open without a person's click or key press are limited, so that a page
// cannot cover the desktop with windows: kUnclickedBurst of them at once, then
// kUnclickedPerSecond a second, and never more than kUnclickedOpen open at once. A request
// beyond that is refused (the page's window.open gives null). A person's press pays for one
// window, which is not counted; every further request of the same action is.
#include <cstdint>
#include <memory>

#include "shell/app.h"

namespace olto {

inline constexpr int kUnclickedBurst = 6;
inline constexpr int kUnclickedPerSecond = 2;
inline constexpr int kUnclickedOpen = 10;

class UnclickedWindowLimit {
 public:
  // A hold for one more unclicked window at `now_us` (monotonic microseconds): the window
  // counts as open while the hold lives. Nothing when the limit is reached.
  std::shared_ptr<void> admit(std::int64_t now_us);

 private:
  std::shared_ptr<int> open_ = std::make_shared<int>(0);
  // Windows that may still open now: a bucket of kUnclickedBurst, refilled with
  // kUnclickedPerSecond a second.
  double allowance_ = kUnclickedBurst;
  std::int64_t refilled_us_ = -1;
  bool refusing_ = false;  // the refusal has been reported since the last admission
};

// The application's one limit, made on first use. Main thread only.
UnclickedWindowLimit& unclicked_window_limit(const shell::App& app);

}  // namespace olto
