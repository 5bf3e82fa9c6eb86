#pragma once
// The launcher badge commands. One process-wide counter remembers the count last put on
// the badge; the badge itself belongs to the main window "olto", whichever window asks.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "util/result.h"

namespace olto {

inline constexpr std::int64_t kMaxBadgeCount = 99999;
inline constexpr std::size_t kMaxBadgeLabelLength = 16;

// 0 at start; the count last shown (1 to 99999), 0 after a label, a clear or a count out
// of range. Never persisted.
extern std::atomic<std::int64_t> badge_counter;

// --- the rules, apart from the desktop ---

// The count after one more: plus one without overflowing, kept within 1..99999.
std::int64_t next_badge_count(std::int64_t current);
// Whether a page's count is shown at all: present and within 1..99999 (never clamped).
bool is_shown_badge_count(std::optional<std::int64_t> count);
// The label without white space at either end (Unicode's White_Space), nothing when that
// leaves no label; the error "Badge label must be 16 characters or fewer" when it is
// longer (counted in characters, not bytes).
Result<std::optional<std::string>> normalize_badge_label(const std::optional<std::string>& label);
// A label that is a decimal number: one optional sign, digits only, within signed 64 bits.
std::optional<std::int64_t> parse_badge_number(std::string_view label);

// --- the commands ---

Status increment_dock_badge(const shell::App& app);
Status set_dock_badge(const shell::App& app, std::optional<std::int64_t> count);
Status set_dock_badge_label(const shell::App& app, const std::optional<std::string>& label);
Status clear_dock_badge(const shell::App& app);

// A shown count in range goes on the badge as its decimal text; anything else clears it.
Status apply_badge_count(const shell::App& app, bool shown, std::int64_t count);
// A numeric label shows its number (0 and negatives as they are); any other label, or
// none, clears the badge. Errors: "Main window not found", "Failed to set badge count: {}".
Status apply_badge_label(const shell::App& app, const std::optional<std::string>& label);

}  // namespace olto
