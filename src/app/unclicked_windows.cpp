/*
 * A token bucket plus an open-window count limits unclicked windows. admit refills the bucket from
 * the time elapsed, then either refuses or hands back a hold whose deleter lowers the shared open
 * count.
 */
#include "app/unclicked_windows.h"

#include <algorithm>
#include <string>

#include "util/log.h"

namespace olto {
namespace {
constexpr std::int64_t kSecondUs = 1000000;
}

std::shared_ptr<void> UnclickedWindowLimit::admit(std::int64_t now_us) {
  // The first call skips refilling and starts from the full bucket.
  if (refilled_us_ >= 0) {
    // Example: 1.5 s after the last call at 2 a second adds 3, so 0.2 becomes 3.2; the total is
    // capped at kUnclickedBurst.
    double refill = static_cast<double>(now_us - refilled_us_) * kUnclickedPerSecond / kSecondUs;
    allowance_ = std::min<double>(kUnclickedBurst, allowance_ + refill);
  }
  refilled_us_ = now_us;
  if (allowance_ < 1 || *open_ >= kUnclickedOpen) {
    // One line for a whole run of refusals, not one for each of a page's thousand calls.
    if (!refusing_) {
      log_line("Refused windows that a page asked for without a click: " + std::to_string(kUnclickedBurst) +
               " at once, then " + std::to_string(kUnclickedPerSecond) + " a second, at most " +
               std::to_string(kUnclickedOpen) + " open");
    }
    refusing_ = true;
    return nullptr;
  }
  refusing_ = false;
  allowance_ -= 1;
  ++*open_;
  std::shared_ptr<int> open = open_;
  // The deleter captures its own copy of the counter pointer, so releasing a hold decrements the
  // count even if the limit object has moved.
  return std::shared_ptr<char>(new char(0), [open](char* hold) {
    delete hold;
    --*open;
  });
}

UnclickedWindowLimit& unclicked_window_limit(const shell::App& app) {
  if (auto limit = shell::app_state_try_get<UnclickedWindowLimit>(app)) return *limit;
  shell::app_state_manage(app, UnclickedWindowLimit{});
  return *shell::app_state_try_get<UnclickedWindowLimit>(app);
}

}  // namespace olto
