#pragma once
// Desktop notifications for the page: the argument record, the id rule and the two
// notification commands.
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/json/json_record.h"
#include "util/result.h"

namespace olto {

// The `params` argument of send_notification, fields in declaration order.
struct NotificationParams {
  std::string id;     // the page's id; must pass validate_notification_id
  std::string title;
  std::string body;
  std::string icon;   // name, path or address as the page gives it; may be empty
  bool silent = false;  // read, but nothing on this platform can be silenced
};

// Object form with keys in any order (others skipped), or an array of four or five values;
// `silent` defaults to false.
const shell::RecordTable<NotificationParams>& notification_params_table();
shell::JsonReadResult<NotificationParams> read_notification_params(std::string_view json);

// The answer of send_notification. This desktop reports no clicks back to the page and
// never suppresses a notification, so both are false here.
struct NotificationOutcome {
  bool native_click = false;
  bool suppressed = false;
};

// {"nativeClick":…,"suppressed":…}
nlohmann::json write_notification_outcome(const NotificationOutcome& outcome);

inline constexpr std::size_t kMaxNotificationIdLength = 64;

// An ASCII letter or digit, "-" or "_".
bool is_valid_notification_id_char(unsigned char byte);
// 1 to 64 bytes, each a valid id character; the length is tested first.
Status validate_notification_id(const std::string& id);

// The answer of send_notification, given once on the main thread.
using NotificationAnswer = std::function<void(Result<NotificationOutcome>)>;

// Checks the id and shows title, body and icon as a desktop notification; the id itself is
// the page's business and goes nowhere. The main thread never waits for the desktop: the
// answer comes when the desktop has answered, or failed to within a few seconds.
void send_notification(const shell::App& app, const NotificationParams& params, NotificationAnswer answer);

// Checks the id only: the desktop's notifications are not withdrawn on this platform.
Status close_notification(const std::string& id);

}  // namespace olto
