// Desktop notifications against a mock notification daemon on the private session bus.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include "shell/desktop_bus.h"
#include "shell/notifications.h"
#include "support/dbus_mock.h"

namespace olto::shell {
namespace {

using test::DbusMock;

constexpr char kName[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";

const DesktopNotification kNotification{"corvanta", "olto-corvanta", "New message",
                                        "Ana: lunch at 1?", "mail-unread"};

std::string arg_text(GVariant* args, gsize index) {
  GVariant* boxed = g_variant_get_child_value(args, index);
  GVariant* value = g_variant_get_variant(boxed);
  gchar* printed = g_variant_print(value, TRUE);
  std::string text = printed;
  g_free(printed);
  g_variant_unref(value);
  g_variant_unref(boxed);
  return text;
}

TEST(Notifications, TitleBodyAndIconReachTheDaemon) {
  auto daemon = DbusMock::from_template("notification_daemon", kName, kPath);
  ASSERT_TRUE(daemon);
  auto bus = session_bus();
  ASSERT_TRUE(bus.ok()) << bus.error();

  auto first = send_desktop_notification(bus->get(), kNotification);
  ASSERT_TRUE(first.ok()) << first.error();
  DesktopNotification no_icon = kNotification;
  no_icon.icon.clear();
  no_icon.body = "ünïcödé ✓";
  auto second = send_desktop_notification(bus->get(), no_icon);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_NE(*first, *second) << "each notification is a new one";

  auto calls = daemon->calls("Notify");
  ASSERT_EQ(calls.size(), 2u);
  GVariant* args = calls[0].get();
  EXPECT_EQ(arg_text(args, 0), "'corvanta'");
  EXPECT_EQ(arg_text(args, 1), "uint32 0");
  EXPECT_EQ(arg_text(args, 2), "'mail-unread'");
  EXPECT_EQ(arg_text(args, 3), "'New message'");
  EXPECT_EQ(arg_text(args, 4), "'Ana: lunch at 1?'");
  EXPECT_EQ(arg_text(args, 5), "@as []");
  EXPECT_EQ(arg_text(args, 6), "{'desktop-entry': <'olto-corvanta'>}");
  EXPECT_EQ(arg_text(args, 7), "-1");
  EXPECT_EQ(arg_text(calls[1].get(), 2), "''");
  EXPECT_EQ(arg_text(calls[1].get(), 4), "'ünïcödé ✓'");
}

// The page's text is plain text: escaped for a service that reads bodies as markup, sent
// as written to one that does not. A NUL, which would end the D-Bus string, shows as U+FFFD.
TEST(Notifications, BodiesAreEscapedOnlyForServicesThatReadMarkup) {
  auto bus = session_bus();
  ASSERT_TRUE(bus.ok()) << bus.error();
  DesktopNotification tricky = kNotification;
  tricky.title = "<b>Ana</b>";
  tricky.body = std::string("<a href=\"x\">a & b</a>\0tail", 26);
  struct Case {
    const char* capabilities;
    const char* body;
  } cases[] = {
      {"['body', 'body-markup']", "'&lt;a href=&quot;x&quot;&gt;a &amp; b&lt;/a&gt;\uFFFDtail'"},
      {"['body']", "'<a href=\"x\">a & b</a>\uFFFDtail'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capabilities);
    auto daemon = DbusMock::service(kName, kPath, kName);
    ASSERT_TRUE(daemon);
    daemon->add_method(kName, "GetCapabilities", "", "as", std::string("ret = ") + c.capabilities);
    daemon->add_method(kName, "Notify", "susssasa{sv}i", "u", "ret = 1");
    ASSERT_TRUE(send_desktop_notification(bus->get(), tricky).ok());
    auto calls = daemon->calls("Notify");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(arg_text(calls[0].get(), 3), "'<b>Ana</b>'");
    EXPECT_EQ(arg_text(calls[0].get(), 4), c.body);
  }
}

TEST(Notifications, FailuresComeBackAsText) {
  auto bus = session_bus();
  ASSERT_TRUE(bus.ok()) << bus.error();
  {
    SCOPED_TRACE("no notification service on the bus");
    auto sent = send_desktop_notification(bus->get(), kNotification);
    ASSERT_FALSE(sent.ok());
    EXPECT_NE(sent.error().find(kName), std::string::npos) << sent.error();
  }
  {
    SCOPED_TRACE("the service refuses");
    auto daemon = DbusMock::service(kName, kPath, kName);
    ASSERT_TRUE(daemon);
    daemon->add_method(kName, "Notify", "susssasa{sv}i", "u",
                       "raise dbus.exceptions.DBusException('notifications are off', "
                       "name='org.freedesktop.Notifications.Error.Off')");
    auto sent = send_desktop_notification(bus->get(), kNotification);
    ASSERT_FALSE(sent.ok());
    EXPECT_NE(sent.error().find("notifications are off"), std::string::npos) << sent.error();
  }
  {
    SCOPED_TRACE("text that is not UTF-8");
    DesktopNotification broken = kNotification;
    broken.title = "\xff\xfe";
    auto sent = send_desktop_notification(bus->get(), broken);
    ASSERT_FALSE(sent.ok());
    EXPECT_NE(sent.error().find("UTF-8"), std::string::npos) << sent.error();
  }
}

}  // namespace
}  // namespace olto::shell
