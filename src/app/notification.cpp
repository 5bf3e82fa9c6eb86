/*
 * Handles the page's desktop-notification commands. It reads the argument record through one
 * shared field table, checks the notification id, and shows title, body and icon through the
 * shell's notification builder. The result reaches the caller only through the answer callback.
 */
#include "app/notification.h"

#include "shell/notifications_plugin.h"

namespace olto {

using shell::Presence;
using shell::record_field;
using shell::RecordTable;
using shell::SurplusElements;

// A function-local static, built on the first call and reused afterwards. The field list order is
// also the order of the array form. Only silent may be left out.
const RecordTable<NotificationParams>& notification_params_table() {
  using P = NotificationParams;
  static const RecordTable<P> table(
      {"struct NotificationParams", "struct NotificationParams with 5 elements", SurplusElements::invalid_length},
      {record_field("id", &P::id, Presence::required), record_field("title", &P::title, Presence::required),
       record_field("body", &P::body, Presence::required), record_field("icon", &P::icon, Presence::required),
       record_field("silent", &P::silent, Presence::defaulted)});
  return table;
}

shell::JsonReadResult<NotificationParams> read_notification_params(std::string_view json) {
  return shell::read_json_record(json, notification_params_table());
}

nlohmann::json write_notification_outcome(const NotificationOutcome& outcome) {
  // The writer orders keys by name, which is also the record's order.
  return {{"nativeClick", outcome.native_click}, {"suppressed", outcome.suppressed}};
}

// Tests single bytes, so any byte of a multi-byte UTF-8 character fails and non-ASCII ids are
// rejected.
bool is_valid_notification_id_char(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
         byte == '-' || byte == '_';
}

Status validate_notification_id(const std::string& id) {
  // The length counts bytes: an empty id fails, and a 65-byte id fails before any character is
  // looked at.
  if (id.empty() || id.size() > kMaxNotificationIdLength) {
    return make_error("Notification id must be 1-" + std::to_string(kMaxNotificationIdLength) + " characters");
  }
  for (char c : id) {
    // The cast keeps bytes of 0x80 and above from turning negative before the range tests.
    if (!is_valid_notification_id_char(static_cast<unsigned char>(c))) {
      return make_error("Notification id must be alphanumeric, '-' or '_'");
    }
  }
  return ok_status();
}

void send_notification(const shell::App& app, const NotificationParams& params, NotificationAnswer answer) {
  // An invalid id is answered right away, inside this call, and no notification is built.
  if (auto valid = validate_notification_id(params.id); !valid) return answer(Error{valid.error()});
  auto notification = shell::notification_builder_new(app);
  shell::notification_set_title(notification, params.title);
  shell::notification_set_body(notification, params.body);
  shell::notification_set_icon(notification, params.icon);
  // The answer is moved into the completion callback, which calls it once, with either the error
  // or the outcome.
  shell::notification_show(notification, [answer = std::move(answer)](Status shown) {
    if (!shown) return answer(make_error("Failed to show notification: " + shown.error()));
    answer(NotificationOutcome{});
  });
}

// Nothing is withdrawn; a valid id simply succeeds.
Status close_notification(const std::string& id) { return validate_notification_id(id); }

}  // namespace olto
