// Desktop notifications against a mock notification daemon on the private session bus.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <string>
#include <vector>

#include "shell/desktop_bus.h"
#include "shell/notifications.h"
#include "support/dbus_mock.h"
#include "support/main_loop_wait.h"

namespace olto::shell {
namespace {

using test::DbusMock;

// Well-known bus name and object path of the freedesktop notification service; each mock below
// claims both on the private session bus, so the code under test reaches the mock.
constexpr char kName[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";

// Shared by every test. As the first test's checks show, the fields go out as the app name, the
// 'desktop-entry' hint, the title (summary), the body and the icon name.
const DesktopNotification kNotification{"corvanta", "olto-corvanta", "New message",
                                        "Ana: lunch at 1?", "mail-unread"};

// Sends and waits for the service's answer (or the time limit).
Result<std::uint32_t> send_and_wait(GDBusConnection* bus, const DesktopNotification& notification) {
  // answer_of passes the lambda a completion callback and yields an empty optional if that
  // callback is never called. That case becomes an error here, so every caller handles a single
  // Result.
  auto answer = test::answer_of<Result<std::uint32_t>>(
      [&](auto done) { send_desktop_notification(bus, notification, std::move(done)); });
  if (!answer) return make_error("no answer");
  return std::move(*answer);
}

// Returns one argument of a recorded call as GVariant text. Each child of the recorded tuple is
// itself a variant, so it is unwrapped before printing.
std::string arg_text(GVariant* args, gsize index) {
  GVariant* boxed = g_variant_get_child_value(args, index);
  GVariant* value = g_variant_get_variant(boxed);
  // With type annotations on, strings print single-quoted and numbers keep their type where
  // needed. The Notify checks below rely on this, e.g. "uint32 0" and "@as []".
  gchar* printed = g_variant_print(value, TRUE);
  std::string text = printed;
  // The printed text, the child value and the unwrapped value are all new references or
  // allocations, so each is released once the text is copied.
  g_free(printed);
  g_variant_unref(value);
  g_variant_unref(boxed);
  return text;
}

TEST(Notifications, TitleBodyAndIconReachTheDaemon) {
  // Unlike the later tests, this mock comes from a prepared template and is not built method by
  // method. The EXPECT_NE below relies on its Notify returning a different id for each call.
  auto daemon = DbusMock::from_template("notification_daemon", kName, kPath);
  ASSERT_TRUE(daemon);
  auto bus = session_bus();
  ASSERT_TRUE(bus.ok()) << bus.error();

  auto first = send_and_wait(bus->get(), kNotification);
  ASSERT_TRUE(first.ok()) << first.error();
  // An empty icon must still be sent, as '' in the icon argument, and a non-ASCII body must arrive
  // byte for byte.
  DesktopNotification no_icon = kNotification;
  no_icon.icon.clear();
  no_icon.body = "ünïcödé ✓";
  auto second = send_and_wait(bus->get(), no_icon);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_NE(*first, *second) << "each notification is a new one";

  auto calls = daemon->calls("Notify");
  ASSERT_EQ(calls.size(), 2u);
  GVariant* args = calls[0].get();
  EXPECT_EQ(arg_text(args, 0), "'corvanta'");
  // A replaces_id of 0 asks the server for a new notification instead of replacing one.
  EXPECT_EQ(arg_text(args, 1), "uint32 0");
  EXPECT_EQ(arg_text(args, 2), "'mail-unread'");
  EXPECT_EQ(arg_text(args, 3), "'New message'");
  EXPECT_EQ(arg_text(args, 4), "'Ana: lunch at 1?'");
  // No action buttons are sent. An expire_timeout of -1 leaves the timeout to the server.
  EXPECT_EQ(arg_text(args, 5), "@as []");
  EXPECT_EQ(arg_text(args, 6), "{'desktop-entry': <'olto-corvanta'>}");
  EXPECT_EQ(arg_text(args, 7), "-1");
  // The icon of the second call is the empty string, not a missing argument.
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
  // The explicit length of 26 keeps the embedded NUL and "tail". Built from the literal alone, the
  // string would stop at the NUL after 21 characters.
  tricky.body = std::string("<a href=\"x\">a & b</a>\0tail", 26);
  // Each case pairs the capability list the mock advertises with the body the mock must receive,
  // printed as arg_text prints it.
  struct Case {
    const char* capabilities;
    const char* body;
  } cases[] = {
      {"['body', 'body-markup']", "'&lt;a href=&quot;x&quot;&gt;a &amp; b&lt;/a&gt;\uFFFDtail'"},
      {"['body']", "'<a href=\"x\">a & b</a>\uFFFDtail'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capabilities);
    // There is a new service for each case, so the capability answer from the first case must not
    // carry over into the second.
    auto daemon = DbusMock::service(kName, kPath, kName);
    ASSERT_TRUE(daemon);
    daemon->add_method(kName, "GetCapabilities", "", "as", std::string("ret = ") + c.capabilities);
    // The signature matches the eight Notify arguments checked in the first test. Every call
    // answers with id 1.
    daemon->add_method(kName, "Notify", "susssasa{sv}i", "u", "ret = 1");
    // The notification is sent twice: the second send must use the capabilities already learned,
    // which the single GetCapabilities call checked below confirms.
    ASSERT_TRUE(send_and_wait(bus->get(), tricky).ok());
    ASSERT_TRUE(send_and_wait(bus->get(), tricky).ok());
    auto calls = daemon->calls("Notify");
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) {
      // Only the body is escaped. The title reaches the service unchanged, even for a service that
      // reads markup.
      EXPECT_EQ(arg_text(call.get(), 3), "'<b>Ana</b>'");
      EXPECT_EQ(arg_text(call.get(), 4), c.body);
    }
    // Asked once per service; the next case's service is asked anew.
    EXPECT_EQ(daemon->calls("GetCapabilities").size(), 1u);
  }
}

// The page's notifications go out without anyone waiting for the service; those given while
// its capabilities are still being asked wait for them and then go in the order given.
TEST(Notifications, NotificationsGivenAtOnceReachTheServiceOnceEachInOrder) {
  auto bus = session_bus();
  ASSERT_TRUE(bus.ok()) << bus.error();
  auto daemon = DbusMock::service(kName, kPath, kName);
  ASSERT_TRUE(daemon);
  // The capability answer is held back half a second, so all five sends below are given while that
  // query is still pending.
  daemon->add_method(kName, "GetCapabilities", "", "as", "import time; time.sleep(0.5); ret = ['body']");
  daemon->add_method(kName, "Notify", "susssasa{sv}i", "u", "ret = 7");
  std::vector<std::string> answers;
  for (int i = 0; i < 5; ++i) {
    DesktopNotification numbered = kNotification;
    numbered.title = "Note " + std::to_string(i);
    // The index is captured by value. The answers vector is captured by reference and outlives the
    // callbacks, because run_until waits until all five have run.
    send_desktop_notification(bus->get(), numbered, [&answers, i](Result<std::uint32_t> id) {
      answers.push_back(std::to_string(i) + (id.ok() ? " shown" : " " + id.error()));
    });
  }
  // This is checked before the main loop runs: send_desktop_notification has to return without
  // calling the callback itself.
  EXPECT_TRUE(answers.empty()) << "nothing waits for the service";
  // The main loop spins until all five callbacks have reported or the limit passes.
  ASSERT_TRUE(test::run_until([&] { return answers.size() == 5; }, 60));
  EXPECT_EQ(answers, (std::vector<std::string>{"0 shown", "1 shown", "2 shown", "3 shown", "4 shown"}));
  std::vector<std::string> titles;
  for (const auto& call : daemon->calls("Notify")) titles.push_back(arg_text(call.get(), 3));
  EXPECT_EQ(titles, (std::vector<std::string>{"'Note 0'", "'Note 1'", "'Note 2'", "'Note 3'", "'Note 4'"}));
  // Five sends given at once still cause exactly one capability query.
  EXPECT_EQ(daemon->calls("GetCapabilities").size(), 1u);
}

TEST(Notifications, FailuresComeBackAsText) {
  auto bus = session_bus();
  ASSERT_TRUE(bus.ok()) << bus.error();
  {
    SCOPED_TRACE("no notification service on the bus");
    auto sent = send_and_wait(bus->get(), kNotification);
    ASSERT_FALSE(sent.ok());
    // With no owner of the name on the bus, the error text has to name the service that was asked
    // for.
    EXPECT_NE(sent.error().find(kName), std::string::npos) << sent.error();
  }
  {
    SCOPED_TRACE("the service refuses");
    auto daemon = DbusMock::service(kName, kPath, kName);
    ASSERT_TRUE(daemon);
    // The raised D-Bus exception's message must come back inside the caller's error text.
    daemon->add_method(kName, "Notify", "susssasa{sv}i", "u",
                       "raise dbus.exceptions.DBusException('notifications are off', "
                       "name='org.freedesktop.Notifications.Error.Off')");
    auto sent = send_and_wait(bus->get(), kNotification);
    ASSERT_FALSE(sent.ok());
    EXPECT_NE(sent.error().find("notifications are off"), std::string::npos) << sent.error();
  }
  {
    SCOPED_TRACE("text that is not UTF-8");
    DesktopNotification broken = kNotification;
    broken.title = "\xff\xfe";
    auto sent = send_and_wait(bus->get(), broken);
    ASSERT_FALSE(sent.ok());
    // The error must point to the encoding of the text, here in the title.
    EXPECT_NE(sent.error().find("UTF-8"), std::string::npos) << sent.error();
  }
}

}  // namespace
}  // namespace olto::shell
