// The offline page and crash recovery in the program's own window: loads that fail on a
// loopback port where nothing listens, "Try Again" clicked for real once a server is back,
// and the window's own web process killed with SIGKILL while the server counts the reloads.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "support/http_server.h"
#include "support/page_eval.h"
#include "support/pointer_clicks.h"
#include "support/program_window.h"

namespace olto::test {
namespace {

using nlohmann::json;

// A loopback port where nothing listens (a server had it a moment ago).
int closed_port() {
  TestHttpServer probe;
  return probe.port();
}

std::string view_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

// The offline page's visible texts, once the view shows it.
json offline_texts(WebKitWebView* view) {
  return await_page_value(view, R"(
    const button = document.querySelector('main > button');
    if (!button || document.readyState !== 'complete') return null;
    return [document.title, ...[...document.querySelectorAll('main > *')].map((e) => e.textContent)];)");
}

int hits(const TestHttpServer& server, const std::string& path) {
  int count = 0;
  for (const auto& request : server.requests()) count += request.path == path;
  return count;
}

// The engine's web-content processes that this test started and that still run, by their
// pids: one killed is gone, though it may not have been reaped yet (a zombie).
std::set<int> own_web_processes() {
  std::set<int> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    auto open = text.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    std::string command = text.substr(open + 1, close - open - 1);
    if (text.size() < close + 4) continue;  // ") S <ppid>": the state, then the parent
    bool running = text[close + 2] != 'Z' && text[close + 2] != 'X';
    int parent = std::atoi(text.c_str() + close + 4);
    if (parent == getpid() && running && command.starts_with("WebKitWebProces")) pids.insert(std::stoi(name));
  }
  return pids;
}

class OfflineRecovery : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept out of every cache: the engine reloads a crashed page from its cache when it
    // can, and the server is to see each reload.
    HttpResponse chat;
    chat.body = "<!doctype html><title>chat</title><p id=chat>chat</p>";
    chat.headers = {{"Cache-Control", "no-store"}};
    server_.add_response("/chat", chat);
    window_ = std::make_unique<ProgramWindow>(server_.url("/chat"));
    ASSERT_EQ(window_->error(), "");
  }

  TestHttpServer server_;
  std::unique_ptr<ProgramWindow> window_;
};

TEST_F(OfflineRecovery, AnUnreachableAddressShowsTheOfflinePageAndTryAgainRequestsItAgain) {
  int port = closed_port();
  std::string failing = "http://127.0.0.1:" + std::to_string(port) + "/room/7?tab=1";
  ASSERT_TRUE(webkit_web_view_get_uri(window_->view()));
  webkit_web_view_load_uri(window_->view(), failing.c_str());
  EXPECT_EQ(offline_texts(window_->view()),
            json::array({"Can't open this page", "Can't open this page", "Check your network, then try again.",
                         "127.0.0.1", "Try Again"}));
  EXPECT_EQ(view_uri(window_->view()), failing);

  TestHttpServer back("127.0.0.1", port);
  back.add_page("/room/7", "<!doctype html><title>room</title><p id=room>room 7</p>");
  ASSERT_TRUE(click_element(window_->toplevel(), window_->view(), "main > button", MouseButton::left).ok());
  EXPECT_TRUE(wait_until([&] {
    auto room = run_in_page(window_->view(), "return document.getElementById('room')?.textContent ?? null;");
    return room.ok() && *room == json("room 7");
  }));
  ASSERT_EQ(back.requests().size(), 1u);
  EXPECT_EQ(back.requests()[0].path, "/room/7");
  EXPECT_EQ(back.requests()[0].query, "tab=1");
}

TEST_F(OfflineRecovery, TheOfflinePageSpeaksChineseForAChineseLocale) {
  setenv("LC_ALL", "zh_HK.UTF-8", 1);
  std::string failing = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  webkit_web_view_load_uri(window_->view(), failing.c_str());
  json texts = offline_texts(window_->view());
  unsetenv("LC_ALL");
  EXPECT_EQ(texts, json::array({"无法打开此页面", "无法打开此页面", "检查网络后再试一次", "127.0.0.1", "重试"}));
}

// Failures left to the engine: a port that browsers never connect to (a policy error) and a
// navigation replaced by another (cancelled) show no offline page.
TEST_F(OfflineRecovery, PolicyFailuresAndCancelledLoadsShowNoOfflinePage) {
  EXPECT_TRUE(window_->load("http://127.0.0.1:6000/"));  // the X server's port
  spin_for(0.5);
  EXPECT_EQ(await_page_value(window_->view(), "return document.readyState === 'complete' && !document.querySelector('.host');"),
            json(true));

  server_.add_handler("/slow", [](const HttpRequest&) {
    g_usleep(2 * G_USEC_PER_SEC);  // on the server's thread: long enough to be replaced
    HttpResponse answer;
    answer.body = "<!doctype html><title>slow</title>";
    return answer;
  });
  webkit_web_view_load_uri(window_->view(), server_.url("/slow").c_str());
  EXPECT_TRUE(window_->load(server_.url("/chat?again")));
  spin_for(2.5);
  EXPECT_EQ(await_page_value(window_->view(), "return [location.search, document.getElementById('chat')?.textContent];"),
            json::array({"?again", "chat"}));
}

// A named host that cannot be reached shows bare, without its port. The engine is sent to a
// proxy where nothing listens, so the load fails without the name being looked up. (Hosts
// with markup characters never get this far: the engine refuses such addresses itself; the
// escaping is checked where the page is made.)
TEST_F(OfflineRecovery, AnUnreachableNamedHostIsShownWithoutItsPort) {
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(webkit_web_view_get_context(window_->view()));
  std::string proxy = "http://127.0.0.1:" + std::to_string(closed_port());
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);

  webkit_web_view_load_uri(window_->view(), "http://chat.offline.test:8443/room");
  json texts = offline_texts(window_->view());
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_DEFAULT, nullptr);

  ASSERT_TRUE(texts.is_array());
  EXPECT_EQ(texts[3], json("chat.offline.test"));
  EXPECT_EQ(view_uri(window_->view()), "http://chat.offline.test:8443/room");
}

// The crash log belongs to the process: this is the only test in this program that crashes
// a web process.
TEST_F(OfflineRecovery, ACrashIsReloadedTwiceAMinuteThenTheOfflinePageShowsTheCurrentAddress) {
  ASSERT_TRUE(window_->load(server_.url("/chat?room=3")));
  int served = hits(server_, "/chat");
  for (int crash = 1; crash <= 3; ++crash) {
    SCOPED_TRACE("crash " + std::to_string(crash));
    std::set<int> processes;
    ASSERT_TRUE(wait_until([&] { return (processes = own_web_processes()).size() == 1; })) << processes.size();
    int pid = *processes.begin();
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    if (crash < 3) {
      EXPECT_TRUE(wait_until([&] { return hits(server_, "/chat") == served + crash; }));
      EXPECT_TRUE(wait_until([&] {
        auto chat = run_in_page(window_->view(), "return document.getElementById('chat')?.textContent ?? null;");
        return chat.ok() && *chat == json("chat");
      }));
    }
  }
  EXPECT_EQ(offline_texts(window_->view()),
            json::array({"Can't open this page", "Can't open this page", "Check your network, then try again.",
                         "127.0.0.1", "Try Again"}));
  EXPECT_EQ(hits(server_, "/chat"), served + 2);
  EXPECT_EQ(view_uri(window_->view()), server_.url("/chat?room=3"));

  ASSERT_TRUE(click_element(window_->toplevel(), window_->view(), "main > button", MouseButton::left).ok());
  EXPECT_TRUE(wait_until([&] { return hits(server_, "/chat") == served + 3; }));
  EXPECT_EQ(server_.requests().back().query, "room=3");
}

}  // namespace
}  // namespace olto::test
