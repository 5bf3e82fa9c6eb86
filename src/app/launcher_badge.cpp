/*
 * Keeps the main window's launcher badge and the process-wide counter behind it. Each command
 * first sets badge_counter, then turns its input into an optional label: apply_badge_count turns
 * counts into decimal text, and apply_badge_label parses that label back into a number for the
 * window. Any label that is not a number therefore clears the badge.
 */
#include "app/launcher_badge.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "app/window.h"
#include "shell/badge_window.h"
#include "util/white_space.h"

namespace olto {

std::atomic<std::int64_t> badge_counter{0};

std::int64_t next_badge_count(std::int64_t current) {
  // Worked values: 0 gives 1, 99999 gives 100000 and is clamped to 99999, -5 gives -4 and is
  // raised to 1, and the int64 maximum stays put before it is clamped to 99999.
  std::int64_t next = current == std::numeric_limits<std::int64_t>::max() ? current : current + 1;
  return std::min(std::max<std::int64_t>(next, 1), kMaxBadgeCount);
}

bool is_shown_badge_count(std::optional<std::int64_t> count) {
  return count && *count >= 1 && *count <= kMaxBadgeCount;
}

Result<std::optional<std::string>> normalize_badge_label(const std::optional<std::string>& label) {
  if (!label) return std::optional<std::string>();
  std::string trimmed(trim_unicode_white_space(*label));
  if (trimmed.empty()) return std::optional<std::string>();
  // Page text arrives through the JSON parser, so it is valid UTF-8.
  if (static_cast<std::size_t>(g_utf8_strlen(trimmed.c_str(), static_cast<gssize>(trimmed.size()))) >
      kMaxBadgeLabelLength) {
    return make_error("Badge label must be " + std::to_string(kMaxBadgeLabelLength) + " characters or fewer");
  }
  return std::optional<std::string>(std::move(trimmed));
}

std::optional<std::int64_t> parse_badge_number(std::string_view label) {
  bool negative = false;
  if (!label.empty() && (label.front() == '+' || label.front() == '-')) {
    negative = label.front() == '-';
    label.remove_prefix(1);
  }
  // Examples: "+7" gives 7, "-0" gives 0, and "12a", "+" and "--1" give nothing.
  if (label.empty() || !std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars takes no "+" and reads the minus as part of the range it checks.
  std::string digits = negative ? "-" + std::string(label) : std::string(label);
  std::int64_t number = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // A digit string past the signed 64-bit range makes from_chars report out of range, so it gives
  // no number.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

Status increment_dock_badge(const shell::App& app) {
  // Two separate steps: only the main thread changes the counter.
  std::int64_t next = next_badge_count(badge_counter.load());
  badge_counter.exchange(next);
  return apply_badge_count(app, true, next);
}

Status set_dock_badge(const shell::App& app, std::optional<std::int64_t> count) {
  bool shown = is_shown_badge_count(count);
  // A count out of range, such as 0 or 100000, resets the counter to 0 and clears the badge rather
  // than being clamped.
  badge_counter.exchange(shown ? *count : 0);
  return apply_badge_count(app, shown, count.value_or(0));
}

Status set_dock_badge_label(const shell::App& app, const std::optional<std::string>& label) {
  // The counter is reset before the label is checked, so a rejected label still leaves it at 0.
  badge_counter.exchange(0);
  return apply_badge_label(app, OLTO_TRY(normalize_badge_label(label)));
}

Status clear_dock_badge(const shell::App& app) {
  badge_counter.exchange(0);
  return apply_badge_count(app, false, 0);
}

Status apply_badge_count(const shell::App& app, bool shown, std::int64_t count) {
  if (shown && is_shown_badge_count(count)) return apply_badge_label(app, std::to_string(count));
  return apply_badge_label(app, std::nullopt);
}

Status apply_badge_label(const shell::App& app, const std::optional<std::string>& label) {
  auto main = shell::app_get_webview_window(app, kMainWindowLabel);
  if (!main) return make_error("Main window not found");
  std::optional<std::int64_t> number = label ? parse_badge_number(*label) : std::nullopt;
  if (auto set = shell::window_set_badge_count(*main, number); !set) {
    return make_error("Failed to set badge count: " + set.error());
  }
  return ok_status();
}

}  // namespace olto
