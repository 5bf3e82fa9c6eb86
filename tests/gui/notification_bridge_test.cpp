// The page's notifications and badge in the program's own window: the event script's
// replacement of window.Notification and the badging calls, the real command bridge and
// the program's command handler, a mock notification daemon on the private session bus,
// and a dock of the test's own that listens for launcher badge signals. Clicks and keys
// are real input through the X server, under a real window manager.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "shell/notifications_plugin.h"
#include "support/dbus_mock.h"
#include "support/dock_listener.h"
#include "support/http_server.h"
#include "support/key_presses.h"
#include "support/page_eval.h"
#include "support/pointer_clicks.h"
#include "support/program_window.h"
#include "support/window_manager.h"
#include "support/x11_window.h"
#include "support/xdotool.h"

namespace olto::test {
namespace {

using nlohmann::json;

// A page that logs the events of the notifications it makes (window.log) and has
// something to click.
std::string chat_page() {
  // The key marker watcher script comes before the page's own script. notify attaches a listener
  // for each of four event types, each logging the type and title, so window.log records events in
  // the order they fire.
  return std::string("<!doctype html><title>chat</title><script>") + kKeyMarkerWatcher + R"(</script>
<body><button id="target" style="width: 200px; height: 80px">here</button>
<script>
window.log = [];
window.notify = (title, options) => {
  const n = new Notification(title, options);
  for (const type of ['show', 'close', 'error', 'click']) {
    n.addEventListener(type, () => log.push(type + ' ' + n.title));
  }
  return n;
};
</script></body>)";
}

// One Notify call as the daemon received it. The defaulted == lets whole vectors be compared in
// EXPECT_EQ.
struct Notified {
  std::string icon, title, body;
  bool operator==(const Notified&) const = default;
};

// Printing lets gtest show readable values when a comparison of Notified vectors fails.
std::ostream& operator<<(std::ostream& out, const Notified& n) {
  return out << "{icon '" << n.icon << "', title '" << n.title << "', body '" << n.body << "'}";
}

// The window manager and page server live for the whole suite. The mock daemon, dock listener and
// program window are rebuilt for each test.
class NotificationBridge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The window manager is started before any window exists, so the focus calls in the tests have
    // a manager to activate windows.
    window_manager_ = std::make_unique<test::WindowManager>();
    ASSERT_TRUE(window_manager_->ready()) << window_manager_->error();
    server_ = std::make_unique<test::TestHttpServer>();
    server_->add_page("/chat", chat_page());
  }
  static void TearDownTestSuite() {
    server_.reset();
    window_manager_.reset();
  }

  // The daemon is on the bus before the window is built. The window is focused before the badge
  // reset.
  void SetUp() override {
    daemon_ = DbusMock::from_template("notification_daemon", "org.freedesktop.Notifications",
                                      "/org/freedesktop/Notifications");
    ASSERT_TRUE(daemon_);
    ASSERT_TRUE(dock_.connected());
    ProgramWindowOptions options;
    options.configured_url = server_->url("/chat");
    options.command_handler = dispatch_command;
    options.plugins = {shell::plugin_notification_new()};
    window_ = std::make_unique<ProgramWindow>(options);
    ASSERT_EQ(window_->error(), "");
    ASSERT_TRUE(focus(window_->toplevel()));
    // A fresh process-wide counter for every test.
    ASSERT_EQ(page("return await navigator.clearAppBadge();"), json(nullptr));
    // The test waits for the dock to see the reset before clearing. A late reset signal would
    // otherwise land in the test's own list.
    ASSERT_TRUE(wait_until([&] { return !dock_.received.empty(); }));
    // Clearing both records means each test counts only the commands and dock signals it causes
    // itself.
    window_->clear();
    dock_.received.clear();
  }

  json page(const std::string& body) {
    auto result = run_in_page(window_->view(), body);
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : json();
  }

  // Waits until the page's event log has `count` entries and gives it.
  json log_once(size_t count) {
    // The result of wait_until is ignored. If the count is never reached, the log is returned as
    // it stands, and the caller's comparison fails on it.
    wait_until([&] { return page("return log.length;") == json(count); });
    return page("return log;");
  }

  std::vector<Notified> notified() {
    std::vector<Notified> sent;
    // Under the desktop notifications interface, Notify's arguments 2, 3 and 4 are the icon, the
    // summary and the body. Calls are read in the order the daemon received them.
    for (const auto& call : daemon_->calls("Notify")) {
      sent.push_back(
          {call_text_argument(call.get(), 2), call_text_argument(call.get(), 3), call_text_argument(call.get(), 4)});
    }
    return sent;
  }

  // The badge as the dock last saw it: "int64 3 true", or "int64 0 false" when cleared.
  std::vector<std::string> badges() {
    // There is one entry per dock update, in arrival order, so back() is the latest badge.
    std::vector<std::string> seen;
    for (const auto& update : dock_.received) {
      seen.push_back(update_property(update, "count") + " " + update_property(update, "count-visible"));
    }
    return seen;
  }

  // Only the command names are kept, in the order the program handled them.
  std::vector<std::string> commands() {
    std::vector<std::string> names;
    for (const auto& h : window_->handled()) names.push_back(h.command);
    return names;
  }

  // A real click on the page's button.
  bool click_target() { return click_element(window_->toplevel(), window_->view(), "#target", MouseButton::left).ok(); }

  // windowactivate --sync waits until the window is active before returning. It is static so SetUp
  // and the tests can both use it.
  static bool focus(GtkWidget* toplevel) {
    return run_xdotool({"windowactivate", "--sync", std::to_string(x11_window_id(toplevel))}).ok();
  }

  static std::unique_ptr<test::WindowManager> window_manager_;
  static std::unique_ptr<test::TestHttpServer> server_;
  std::unique_ptr<DbusMock> daemon_;
  DockListener dock_;
  std::unique_ptr<ProgramWindow> window_;
};

std::unique_ptr<test::WindowManager> NotificationBridge::window_manager_;
std::unique_ptr<test::TestHttpServer> NotificationBridge::server_;

TEST_F(NotificationBridge, NotificationsReachTheDesktopWithTheirTextsAndAbsoluteIcons) {
  page(R"(notify('Ana', { body: 'Lunch at 1?', icon: '/avatars/ana.png' });
          notify('Only a title');
          notify('Ben', { body: null, icon: 'mail-unread', silent: true });
          notify('Cy', { icon: 'https://cdn.example/cy.png' });
          return true;)");
  EXPECT_EQ(log_once(4), json({"show Ana", "show Only a title", "show Ben", "show Cy"}));
  // The relative icon path is resolved against the page's server. A theme icon name and an
  // absolute address pass through unchanged. A missing or null body and a missing icon arrive as
  // empty strings.
  EXPECT_EQ(notified(), (std::vector<Notified>{{server_->url("/avatars/ana.png"), "Ana", "Lunch at 1?"},
                                               {"", "Only a title", ""},
                                               {"mail-unread", "Ben", ""},
                                               {"https://cdn.example/cy.png", "Cy", ""}}));

  const auto& handled = window_->handled();
  ASSERT_GE(handled.size(), 4u);
  const json first = handled[0].args["params"];
  EXPECT_EQ(handled[0].command, "send_notification");
  // An id starts with olto- and the notification's number in creation order within this window,
  // followed by at most 8 more characters. That is why the fourth notification's id starts with
  // olto-4-.
  EXPECT_TRUE(first["id"].get<std::string>().rfind("olto-1-", 0) == 0) << first;
  EXPECT_LE(first["id"].get<std::string>().size(), std::string("olto-1-").size() + 8) << first;
  // silent defaults to false and is true only when the page asks for it, as the third notification
  // does.
  EXPECT_EQ(first["silent"], json(false));
  EXPECT_EQ(handled[2].args["params"]["silent"], json(true));
  EXPECT_EQ(handled[3].args["params"]["id"].get<std::string>().rfind("olto-4-", 0), 0u);

  // A body the native side cannot take fails the notification: "error", and no longer live.
  window_->clear();
  page("window.typed = notify('Typed', { body: 42 }); return true;");
  // The failed notification logs error as the fifth log entry.
  EXPECT_EQ(log_once(5).back(), "error Typed");
  page("typed.close(); return true;");
  spin_for(0.3);
  // The only command after the clear is the failed send_notification. The later close sends no
  // close_notification, and nothing new reaches the daemon.
  EXPECT_EQ(commands(), (std::vector<std::string>{"send_notification"}));
  EXPECT_EQ(notified().size(), 4u);

  // requestPermission both calls its callback once and resolves, each time with granted.
  EXPECT_EQ(page(R"(const answers = [];
      const resolved = await Notification.requestPermission((p) => answers.push(p));
      return [Notification.permission, answers, resolved, typeof navigator.setAppBadge];)"),
            json({"granted", {"granted"}, "granted", "function"}));
}

TEST_F(NotificationBridge, ATagReplacesAndCloseWithdrawsOnce) {
  page(R"(window.first = notify('First', { tag: 'chat-7' });
          window.first.onclose = () => log.push('onclose First');
          return true;)");
  log_once(1);
  window_->clear();
  page("notify('Second', { tag: 'chat-7' }); notify('Untagged'); return true;");
  // Reusing the tag closes the first notification before the second shows. The close event and
  // onclose both fire ahead of show Second.
  EXPECT_EQ(log_once(5), json({"show First", "close First", "onclose First", "show Second", "show Untagged"}));
  ASSERT_GE(window_->handled().size(), 3u);
  const std::string first_id = page("return first._id;");
  // The first command after the clear withdraws the first notification by its own id. It comes
  // before the send for Second.
  EXPECT_EQ(window_->handled()[0], (HandledCommand{"close_notification", {{"id", first_id}}}));
  EXPECT_EQ(window_->handled()[1].command, "send_notification");
  EXPECT_EQ(window_->handled()[1].args["params"]["title"], "Second");

  window_->clear();
  page("window.third = notify('Third'); return true;");
  log_once(6);
  // Closing twice gives one close event and one close_notification. The log stays at 7 entries,
  // and the commands are only Third's send, its badge increment and one close.
  page("third.close(); third.close(); return true;");
  EXPECT_EQ(log_once(7).back(), "close Third");
  spin_for(0.3);
  EXPECT_EQ(page("return log.length;"), json(7));
  EXPECT_EQ(commands(), (std::vector<std::string>{"send_notification", "increment_dock_badge", "close_notification"}));
}

TEST_F(NotificationBridge, UnreadNotificationsCountOnTheBadgeUntilTheFirstClickOrKey) {
  page("notify('One'); notify('Two'); return true;");
  log_once(2);
  ASSERT_TRUE(wait_until([&] { return dock_.received.size() == 2; }));
  // Each shown notification raises the badge by one, so the dock sees 1 and then 2.
  EXPECT_EQ(badges(), (std::vector<std::string>{"int64 1 true", "int64 2 true"}));

  ASSERT_TRUE(click_target());
  ASSERT_TRUE(wait_until([&] { return dock_.received.size() == 3; }));
  // The first click clears the badge, seen as count 0 with count-visible false.
  EXPECT_EQ(badges().back(), "int64 0 false");
  ASSERT_TRUE(click_target());
  ASSERT_TRUE(window_->keys().press({"a"}).ok());
  spin_for(0.3);
  // After the clear, another click and a key press send no further dock signal.
  EXPECT_EQ(dock_.received.size(), 3u) << "a second interaction sends nothing";

  // A key press clears as a click does.
  page("notify('Three'); return true;");
  ASSERT_TRUE(wait_until([&] { return dock_.received.size() == 4; }));
  EXPECT_EQ(badges().back(), "int64 1 true");
  ASSERT_TRUE(window_->keys().press({"b"}).ok());
  ASSERT_TRUE(wait_until([&] { return dock_.received.size() == 5; }));
  EXPECT_EQ(badges().back(), "int64 0 false");
}

TEST_F(NotificationBridge, BadgeCountsFollowTheRulesAndBadCountsReject) {
  struct Case {
    const char* call;
    std::vector<std::string> commands;
    const char* badge;  // what the dock shows afterwards; null: no signal
  } cases[] = {
      {"setAppBadge(3.7)", {"set_dock_badge"}, "int64 3 true"},
      {"setAppBadge(250000)", {"set_dock_badge"}, "int64 99999 true"},
      {"setAppBadge(0)", {"clear_dock_badge"}, "int64 0 false"},
      {"setAppBadge(12)", {"set_dock_badge"}, "int64 12 true"},
      {"setAppBadge(-2)", {"clear_dock_badge"}, "int64 0 false"},
      {"setAppBadge()", {"set_dock_badge_label"}, "int64 0 false"},
      {"clearAppBadge()", {"clear_dock_badge"}, "int64 0 false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // Both records are cleared per case, so each case expects exactly one command and one dock
    // signal.
    window_->clear();
    dock_.received.clear();
    EXPECT_EQ(page(std::string("return await navigator.") + c.call + ";"), json(nullptr));
    EXPECT_EQ(commands(), c.commands);
    ASSERT_TRUE(wait_until([&] { return dock_.received.size() == 1; }));
    EXPECT_EQ(badges().back(), c.badge);
  }
  // After the loop, handled holds only the last case's clearAppBadge command, sent with empty
  // object args.
  EXPECT_EQ(window_->handled()[0].args, json::object());
  window_->clear();
  // A string, NaN, the infinities, null, an object and a BigInt each reject with the same
  // TypeError. None of them reaches the native side.
  for (const char* count : {"'5'", "NaN", "Infinity", "-Infinity", "null", "{}", "5n"}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(page(std::string("try { await navigator.setAppBadge(") + count +
                   "); return 'resolved'; } catch (e) { return [e.constructor.name, e.message]; }"),
              json({"TypeError", "Badge count must be a finite number."}));
  }
  EXPECT_TRUE(window_->handled().empty());
}

TEST_F(NotificationBridge, APageManagedBadgeIsNotCountedByNotifications) {
  page("return await navigator.setAppBadge(5);");
  page("notify('While managed'); return true;");
  log_once(1);
  spin_for(0.2);
  // While the page manages the badge, a notification sends no increment_dock_badge.
  EXPECT_EQ(commands(), (std::vector<std::string>{"set_dock_badge", "send_notification"}));
  // A click no longer clears what the page put there.
  ASSERT_TRUE(click_target());
  spin_for(0.2);
  EXPECT_EQ(commands().size(), 2u);

  page("return await navigator.clearAppBadge();");
  page("notify('Counted again'); return true;");
  log_once(2);
  // The five commands are set, send, clear, send and increment. Once cleared, the badge counts
  // notifications again.
  ASSERT_TRUE(wait_until([&] { return commands().size() == 5; }));
  EXPECT_EQ(commands().back(), "increment_dock_badge");
}

TEST_F(NotificationBridge, ReturningToTheWindowClicksTheLatestBackgroundNotification) {
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(other);
  // The ASSERT inside the lambda only leaves the lambda, not the test. The wait confirms that the
  // page has really lost focus.
  auto away = [&] {
    gtk_window_present(GTK_WINDOW(other));
    ASSERT_TRUE(wait_until([&] { return page("return document.hasFocus();") == json(false); }));
  };

  away();
  page("notify('Older'); notify('Newest'); return true;");
  log_once(2);
  ASSERT_TRUE(focus(window_->toplevel()));
  // Only the newest background notification is clicked on return, so the log gains exactly one
  // entry.
  EXPECT_EQ(log_once(3).back(), "click Newest");
  // The candidate is used up.
  away();
  ASSERT_TRUE(focus(window_->toplevel()));
  spin_for(0.3);
  EXPECT_EQ(page("return log.length;"), json(3));

  // Past the 60 s window, no click.
  away();
  page("notify('Stale'); return true;");
  log_once(4);
  // Shifting Date.now forward by 60001 ms puts Stale just past the 60 s limit.
  page("const now = Date.now; Date.now = () => now() + 60001; return true;");
  ASSERT_TRUE(focus(window_->toplevel()));
  spin_for(0.3);
  EXPECT_EQ(page("return log.length;"), json(4));

  // A notification made while the page has focus never becomes a candidate.
  page("Date.now = Date.prototype.constructor.now; notify('Foreground'); return true;");
  log_once(5);
  away();
  ASSERT_TRUE(focus(window_->toplevel()));
  spin_for(0.3);
  EXPECT_EQ(page("return log.length;"), json(5));
  // The extra toplevel is destroyed so it does not outlive this test.
  gtk_widget_destroy(other);
}

TEST_F(NotificationBridge, TheOldestOfMoreThan200LiveNotificationsCloses) {
  // Each iteration waits for a timer turn, so every notification gets its turn to be sent.
  // Creating the 201st closes Kept 0 as the oldest.
  page(R"(window.evicted = [];
          for (let i = 0; i < 201; i++) {
            const n = new Notification('Kept ' + i);
            n.onclose = () => evicted.push(n.title);
            if (i === 0) window.oldest = n;
            await new Promise((resolve) => setTimeout(resolve));
          }
          return true;)");
  ASSERT_TRUE(wait_until([&] { return page("return evicted;") == json({"Kept 0"}); }));
  // The desktop's answers come later than the page's eviction.
  EXPECT_TRUE(wait_until([&] { return notified().size() == 201u; })) << "each was live when its turn to be sent came";
  const std::string oldest_id = page("return oldest._id;");
  bool withdrawn = false;
  // The oldest's close_notification may sit anywhere among the handled commands, so the loop scans
  // all of them.
  for (const auto& h : window_->handled()) {
    withdrawn = withdrawn || h == HandledCommand{"close_notification", {{"id", oldest_id}}};
  }
  EXPECT_TRUE(withdrawn);
}

TEST_F(NotificationBridge, TenThousandNotificationsInALoopKeepTheLiveLimit) {
  page(R"(window.shown = 0; window.closes = 0;
          for (let i = 0; i < 10000; i++) {
            const n = new Notification('Flood ' + i);
            n.onshow = () => shown++;
            n.onclose = () => closes++;
          }
          return true;)");
  // 200 shows and 9800 closes, that is 10000 minus the 200-limit, are awaited with a 120 s limit
  // because of the volume.
  ASSERT_TRUE(wait_until([&] { return page("return [shown, closes];") == json({200, 9800}); }, 120))
      << page("return [shown, closes];") << " " << window_->handled().size();
  // Only the notifications still live when the loop ended reach the desktop.
  ASSERT_TRUE(wait_until([&] { return notified().size() >= 200u; }));
  spin_for(0.5);
  const auto sent = notified();
  // Exactly the last 200 notifications, Flood 9800 through Flood 9999, reach the daemon, in
  // creation order.
  ASSERT_EQ(sent.size(), 200u);
  EXPECT_EQ(sent.front().title, "Flood 9800");
  EXPECT_EQ(sent.back().title, "Flood 9999");
  // The badge counts the ones shown.
  ASSERT_TRUE(wait_until([&] { return !dock_.received.empty() && badges().back() == "int64 200 true"; }));
}

// Page text is plain text: the service (which reads bodies as markup) gets the body
// escaped; control characters pass unchanged, a NUL (which would end a D-Bus string) and a
// lone surrogate arrive as U+FFFD.
TEST_F(NotificationBridge, MarkupAndControlCharactersArriveAsPlainText) {
  page(R"(notify('<b>Ana</b> & "Ben"\u0007\u001b[31m',
                 { body: '<img src="file:///etc/passwd"/><a href="x">a & b</a>\ttab\nline' });
          notify('nul\u0000byte', { body: 'lone \ud800 surrogate' });
          return true;)");
  // The page's own log keeps the raw titles, including the NUL.
  EXPECT_EQ(log_once(2), json::parse(R"(["show <b>Ana</b> & \"Ben\"\u0007\u001b[31m", "show nul\u0000byte"])"));
  // The summary arrives unescaped. The body has <, >, & and the double quote escaped, while tab
  // and newline are kept. The NUL and the lone surrogate both arrive as U+FFFD.
  EXPECT_EQ(notified(),
            (std::vector<Notified>{
                {"", "<b>Ana</b> & \"Ben\"\a\x1b[31m",
                 "&lt;img src=&quot;file:///etc/passwd&quot;/&gt;"
                 "&lt;a href=&quot;x&quot;&gt;a &amp; b&lt;/a&gt;\ttab\nline"},
                {"", "nul\uFFFDbyte", "lone \uFFFD surrogate"},
            }));
}

}  // namespace
}  // namespace olto::test
