// The page command bridge on a real webview: pages served from two loopback origins call
// __SHELL_INTERNALS__.invoke and get the answers a recording dispatcher gives; subframes
// find no road to the native channel.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/bridge/bridge.h"
#include "support/page_eval.h"
#include "support/page_server.h"

namespace olto::shell {
namespace {

using nlohmann::json;
using test::load_and_wait;
using test::run_in_page;
using test::wait_until;

struct Recorded {
  std::string command;
  json args;
  std::string label;
  std::string page_url;
};

// Answers by command name, the way command handlers do.
class Recorder {
 public:
  void dispatch(BridgeCall call) {
    Invocation& inv = call.invocation;
    calls.push_back({inv.command, inv.args, inv.window_label, call.page_url});
    if (inv.command == "echo") {
      command_resolve(inv, inv.args);
    } else if (inv.command == "fail") {
      command_reject(inv, "it failed: " + inv.args.value("why", std::string()));
    } else if (inv.command == "twice") {
      command_resolve(inv, "first");
      command_resolve(inv, "second");
      command_reject(inv, "third");
    } else if (inv.command == "later") {
      held.push_back(std::move(inv));
    } else if (inv.command == "from_thread") {
      threads.emplace_back([inv = std::move(inv)]() mutable { command_resolve(inv, "answered from a worker"); });
    }
    // "drop": the invocation goes out of scope unanswered.
  }
  ~Recorder() {
    for (auto& t : threads) t.join();
  }

  std::vector<Recorded> calls;
  std::vector<Invocation> held;
  std::vector<std::thread> threads;
};

// "{ok, value}" or "{ok: false, error}" of one invoke, as the page sees it.
std::string invoke_script(const std::string& command, const std::string& args_js) {
  return "try { return { ok: true, value: await window.__SHELL_INTERNALS__.invoke('" + command + "', " +
         args_js + ") }; } catch (e) { return { ok: false, error: e }; }";
}

// A subframe tries every road it has: its own internal object, the raw channel, request
// events on its own window and on its parent's. It reports to the top page.
const char* kProbePage = R"(<!doctype html><script>
const report = { origin: location.origin };
report.internals = typeof window.__SHELL_INTERNALS__;
try {
  window.webkit.messageHandlers.oltoShellBridge.postMessage(
    JSON.stringify({ command: 'echo', args: { road: 'raw-channel' }, url: location.href }));
  report.raw = 'posted';
} catch (e) { report.raw = 'unreachable'; }
const request = (road) => new CustomEvent('olto-shell-bridge:request',
  { detail: JSON.stringify({ id: 7, command: 'echo', args: { road, origin: location.origin } }) });
window.dispatchEvent(request('own-window-event'));
try { parent.dispatchEvent(request('parent-event')); report.parentEvent = 'dispatched'; }
catch (e) { report.parentEvent = 'refused'; }
parent.postMessage(report, '*');
</script>)";

class BridgeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gtk_init(nullptr, nullptr);
    first_ = std::make_unique<test::PageServer>("127.0.0.1");
    second_ = std::make_unique<test::PageServer>("127.0.0.2");
    first_->add("/page", "<!doctype html><title>page</title><p>hello</p>");
    first_->add("/probe", kProbePage);
    second_->add("/probe", kProbePage);
    second_->add("/page", "<!doctype html><title>second</title><p>second</p>");
    second_->add("/slow", "<!doctype html><p>slow</p>");
    first_->add("/frames", "<!doctype html><script>window.reports = [];"
                           "addEventListener('message', (e) => window.reports.push(e.data));</script>"
                           "<iframe src='/probe'></iframe><iframe src='" +
                               second_->url("/probe") + "'></iframe>");
  }
  static void TearDownTestSuite() {
    first_.reset();
    second_.reset();
  }

  void SetUp() override {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    auto installed = bridge_install(view_, webkit_web_view_get_user_content_manager(view_), "olto",
                                    [this](BridgeCall call) { recorder_.dispatch(std::move(call)); });
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_TRUE(*installed);
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
  }

  json invoke(const std::string& command, const std::string& args_js = "{}") {
    auto result = run_in_page(view_, invoke_script(command, args_js));
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : json();
  }

  static std::unique_ptr<test::PageServer> first_;
  static std::unique_ptr<test::PageServer> second_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  Recorder recorder_;
};

std::unique_ptr<test::PageServer> BridgeTest::first_;
std::unique_ptr<test::PageServer> BridgeTest::second_;

TEST_F(BridgeTest, PageInvokesAndReceivesAnswersAndErrors) {
  ASSERT_TRUE(load_and_wait(view_, first_->url("/page")));

  json args = {{"text", "grüße \"quoted\""}, {"n", -5}, {"f", 1.5}, {"list", {1, nullptr, true}}};
  EXPECT_EQ(invoke("echo", args.dump()), json({{"ok", true}, {"value", args}}));
  EXPECT_EQ(invoke("fail", "{why: 'no disk'}"), json({{"ok", false}, {"error", "it failed: no disk"}}));
  // Arguments left out arrive as an empty object.
  EXPECT_EQ(invoke("echo", "undefined"), json({{"ok", true}, {"value", json::object()}}));

  ASSERT_EQ(recorder_.calls.size(), 3u);
  for (const auto& call : recorder_.calls) {
    EXPECT_EQ(call.label, "olto");
    EXPECT_EQ(call.page_url, first_->url("/page"));
  }
}

TEST_F(BridgeTest, AnswersExactlyOnceFromAnyThread) {
  ASSERT_TRUE(load_and_wait(view_, first_->url("/page")));
  EXPECT_EQ(invoke("twice"), json({{"ok", true}, {"value", "first"}}));
  EXPECT_EQ(invoke("from_thread"), json({{"ok", true}, {"value", "answered from a worker"}}));
  // A handler that drops its invocation unanswered does not leave the page waiting, and
  // the engine's empty automatic answer does not pass for success.
  EXPECT_EQ(invoke("drop"), json({{"ok", false}, {"error", "Command drop ended without an answer"}}));

  // A late answer from another thread, with the page still there.
  auto pending = run_in_page(view_, "window.lateAnswer = null;"
                                    "window.__SHELL_INTERNALS__.invoke('later').then((v) => window.lateAnswer = v);"
                                    "return true;");
  ASSERT_TRUE(pending.ok());
  ASSERT_TRUE(wait_until([&] { return recorder_.held.size() == 1; }));
  std::thread worker([inv = std::move(recorder_.held[0])]() mutable { command_resolve(inv, 42); });
  worker.join();
  recorder_.held.clear();
  ASSERT_TRUE(wait_until([&] {
    auto value = run_in_page(view_, "return window.lateAnswer;");
    return value.ok() && *value == json(42);
  }));
}

TEST_F(BridgeTest, InternalObjectCarriesTheWindowLabelAndCannotBeReplaced) {
  ASSERT_TRUE(load_and_wait(view_, first_->url("/page")));
  auto result = run_in_page(view_, R"(
    const before = window.__SHELL_INTERNALS__;
    window.__SHELL_INTERNALS__ = { invoke: () => 'fake' };
    delete window.__SHELL_INTERNALS__;
    return {
      same: window.__SHELL_INTERNALS__ === before,
      label: window.__SHELL_INTERNALS__.metadata.currentWindow.label,
      frozen: Object.isFrozen(before) && Object.isFrozen(before.metadata.currentWindow),
      listed: Object.keys(window).includes('__SHELL_INTERNALS__'),
      returnsPromise: window.__SHELL_INTERNALS__.invoke('echo') instanceof Promise,
    };)");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, json({{"same", true}, {"label", "olto"}, {"frozen", true}, {"listed", false},
                           {"returnsPromise", true}}));
}

TEST_F(BridgeTest, ProgramScriptsAddedLaterCanInvokeAtDocumentStart) {
  // The program's own scripts come after the bridge and may call at once, before the
  // shell's two worlds have met.
  bridge_add_main_frame_script(webkit_web_view_get_user_content_manager(view_),
                               "window.earlyAnswer = 'pending';"
                               "window.__SHELL_INTERNALS__.invoke('echo', {early: true})"
                               "  .then((v) => { window.earlyAnswer = v; });");
  ASSERT_TRUE(load_and_wait(view_, first_->url("/page")));
  ASSERT_TRUE(wait_until([&] {
    auto value = run_in_page(view_, "return window.earlyAnswer;");
    return value.ok() && *value == json({{"early", true}});
  }));
}

TEST_F(BridgeTest, SubframesHaveNoRoadToTheChannel) {
  ASSERT_TRUE(load_and_wait(view_, first_->url("/frames")));
  json reports;
  ASSERT_TRUE(wait_until([&] {
    auto value = run_in_page(view_, "return window.reports;");
    if (value.ok()) reports = *value;
    return reports.size() == 2;
  }));
  test::spin_for(0.5);  // give stray requests time to arrive, should there be any

  for (const auto& report : reports) {
    SCOPED_TRACE(report.dump());
    EXPECT_EQ(report["internals"], "undefined");
    EXPECT_EQ(report["raw"], "unreachable");
    if (report["origin"] == second_->origin()) {
      EXPECT_EQ(report["parentEvent"], "refused");
    }
  }
  // Nothing a frame did reached the native side as the frame. The same-origin frame may
  // script its parent page like any script of that page (the web gives same-origin frames
  // that power); what reaches the native side that way is the main page's own request,
  // checked against the main page's address.
  for (const auto& call : recorder_.calls) {
    EXPECT_NE(call.args.value("road", ""), "raw-channel");
    EXPECT_NE(call.args.value("road", ""), "own-window-event");
    EXPECT_NE(call.args.value("origin", ""), second_->origin());
    EXPECT_EQ(call.page_url, first_->url("/frames"));
  }
}

TEST_F(BridgeTest, APageBeingReplacedSendsWithItsOwnAddress) {
  ASSERT_TRUE(load_and_wait(view_, first_->url("/page")));
  second_->hold("/slow");
  int before = second_->hits("/slow");
  // The shell navigates (as "home" or a reload does); the answer is slow to come.
  webkit_web_view_load_uri(view_, second_->url("/slow").c_str());
  ASSERT_TRUE(wait_until([&] { return second_->hits("/slow") > before; }));
  // The engine already names the coming page as the webview's address ...
  EXPECT_EQ(std::string(webkit_web_view_get_uri(view_)), second_->url("/slow"));
  // ... but the page still showing is the one that sends, and it is judged as itself.
  EXPECT_EQ(invoke("echo"), json({{"ok", true}, {"value", json::object()}}));
  ASSERT_EQ(recorder_.calls.size(), 1u);
  EXPECT_EQ(recorder_.calls[0].page_url, first_->url("/page"));
  second_->release("/slow");
}

TEST_F(BridgeTest, RequestsFromAnotherPageOrAnUnknownWebviewAreRefused) {
  // Only the shell's world can post; these stand for a request of a page that the
  // webview has already replaced, and for one naming a webview that is gone.
  ASSERT_TRUE(load_and_wait(view_, first_->url("/page")));
  auto post = [&](const std::string& number_js, const std::string& url) {
    std::string message = "JSON.stringify({command: 'echo', args: {}, url: " + json(url).dump() +
                          ", view: " + number_js + "})";
    auto answer = run_in_page(view_,
                              "return JSON.parse(await window.webkit.messageHandlers." + std::string(kBridgeChannel) +
                                  ".postMessage(" + message + "));",
                              kBridgeWorld);
    EXPECT_TRUE(answer.ok()) << answer.error();
    return answer.ok() ? *answer : json();
  };
  const std::string own = "window.oltoShellBridgeIdentity.view";
  const json refused = {{"ok", false}, {"error", "Command echo not allowed by ACL"}};
  EXPECT_EQ(post(own, second_->url("/page")), refused);
  EXPECT_EQ(post(own + " + 1000", first_->url("/page")), refused);
  EXPECT_TRUE(recorder_.calls.empty());
  // The same request from the page itself goes through.
  EXPECT_EQ(post(own, first_->url("/page")), json({{"ok", true}, {"value", json::object()}}));
  EXPECT_EQ(recorder_.calls.size(), 1u);
}

TEST_F(BridgeTest, AnAnswerForAGoneWindowIsDropped) {
  ASSERT_TRUE(load_and_wait(view_, first_->url("/page")));
  ASSERT_TRUE(run_in_page(view_, "window.__SHELL_INTERNALS__.invoke('later'); return true;").ok());
  ASSERT_TRUE(wait_until([&] { return recorder_.held.size() == 1; }));
  gtk_widget_destroy(window_);
  window_ = nullptr;
  view_ = nullptr;
  test::spin_for(0.2);
  std::thread worker([inv = std::move(recorder_.held[0])]() mutable { command_resolve(inv, "too late"); });
  worker.join();
  recorder_.held.clear();
  test::spin_for(0.2);
}

TEST_F(BridgeTest, WebviewsSharingAContentManagerAreToldApart) {
  // A page and the windows it opens share one content manager: one channel, one pair of
  // scripts, and each request still carries its own webview's label.
  GtkWidget* other_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  WebKitUserContentManager* shared = webkit_web_view_get_user_content_manager(view_);
  auto* other = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", shared, nullptr));
  gtk_container_add(GTK_CONTAINER(other_window), GTK_WIDGET(other));
  gtk_widget_show_all(other_window);
  Recorder other_recorder;
  auto again = bridge_install(view_, shared, "olto", [](BridgeCall) {});
  EXPECT_FALSE(again.ok());  // one bridge per webview
  auto installed = bridge_install(other, shared, "olto-popup-1",
                                  [&](BridgeCall call) { other_recorder.dispatch(std::move(call)); });
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_FALSE(*installed);  // the scripts were there already

  ASSERT_TRUE(load_and_wait(view_, first_->url("/page")));
  ASSERT_TRUE(load_and_wait(other, second_->url("/page")));
  for (auto [view, label] : {std::pair{view_, "olto"}, std::pair{other, "olto-popup-1"}}) {
    auto seen = run_in_page(view, "return [window.__SHELL_INTERNALS__.metadata.currentWindow.label,"
                                  " await window.__SHELL_INTERNALS__.invoke('echo', {from: location.origin})];");
    ASSERT_TRUE(seen.ok()) << seen.error();
    EXPECT_EQ((*seen)[0], label);
  }
  ASSERT_EQ(recorder_.calls.size(), 1u);
  EXPECT_EQ(recorder_.calls[0].label, "olto");
  EXPECT_EQ(recorder_.calls[0].page_url, first_->url("/page"));
  ASSERT_EQ(other_recorder.calls.size(), 1u);
  EXPECT_EQ(other_recorder.calls[0].label, "olto-popup-1");
  EXPECT_EQ(other_recorder.calls[0].page_url, second_->url("/page"));
  EXPECT_EQ(other_recorder.calls[0].args, json({{"from", second_->origin()}}));
  gtk_widget_destroy(other_window);
}

}  // namespace
}  // namespace olto::shell
