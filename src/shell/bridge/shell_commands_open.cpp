// "plugin:shell|open": the address check and the hand-over to the desktop's default handler.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>

#include "shell/bridge/shell_commands.h"

namespace olto::shell {

bool shell_open_allowed(const std::string& address) {
  // GRegex works on UTF-8 with Unicode word characters, which is how the rule is meant. A
  // telephone number may start with "+" (the international form), a mail address with its
  // query alone ("mailto:?to=...").
  static GRegex* const rule = g_regex_new("^((mailto:(\\w|\\?))|(tel:(\\w|\\+\\d))|(https?://\\w+)).+",
                                          G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT, nullptr);
  if (!g_utf8_validate(address.data(), static_cast<gssize>(address.size()), nullptr)) return false;
  // The rule looks at the start only; a line break further on would still reach the
  // desktop's handler, which may read the rest as a second address or an option.
  if (std::any_of(address.begin(), address.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return false;
  }
  return g_regex_match(rule, address.c_str(), G_REGEX_MATCH_DEFAULT, nullptr);
}

void shell_open_address(Invocation invocation, const std::string& address) {
  GdkDisplay* display = gdk_display_get_default();
  GAppLaunchContext* context =
      display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
  struct Pending {
    Invocation invocation;
    std::string address;
  };
  auto* pending = new Pending{std::move(invocation), address};
  g_app_info_launch_default_for_uri_async(
      address.c_str(), context, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          command_resolve(pending->invocation, nullptr);
        } else {
          command_reject(pending->invocation, "Failed to open '" + pending->address + "': " +
                                                  (error ? error->message : "unknown error"));
          g_clear_error(&error);
        }
      },
      pending);
  if (context) g_object_unref(context);
}

}  // namespace olto::shell
