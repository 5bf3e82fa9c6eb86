// Camera and microphone prompts in the program's own windows: real getUserMedia calls on
// loopback pages, the engine's mock capture devices (switched on by this test, never by the
// program), the native question dialog answered with real clicks on its buttons or with
// Escape, and the answers shared by windows for one web origin only.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/window.h"
#include "shell/webview.h"
#include "shell/window.h"
#include "support/http_server.h"
#include "support/page_eval.h"
#include "support/pointer_clicks.h"
#include "support/program_window.h"
#include "support/x11_window.h"
#include "support/xdotool.h"

namespace olto::test {
namespace {

using nlohmann::json;

// Starts a request and leaves its outcome in window.outcome: "granted" or the error's name.
std::string request_script(const std::string& constraints) {
  return R"(window.outcome = null;
    navigator.mediaDevices.getUserMedia()" + constraints + R"().then(
      (stream) => { stream.getTracks().forEach((t) => t.stop()); window.outcome = 'granted'; },
      (error) => { window.outcome = error.name; });
    return true;)";
}

constexpr const char* kCamera = "{ video: true }";
constexpr const char* kMicrophone = "{ audio: true }";
constexpr const char* kBoth = "{ audio: true, video: true }";

std::vector<GtkMessageDialog*> open_dialogs() {
  std::vector<GtkMessageDialog*> dialogs;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      dialogs.push_back(GTK_MESSAGE_DIALOG(l->data));
    }
  }
  g_list_free(toplevels);
  return dialogs;
}

// What the open dialog shows: its message and the labels of its refuse and allow buttons.
struct Prompt {
  std::string message;
  std::vector<std::string> buttons;
  bool modal = false;
  GtkWindow* parent = nullptr;
  bool operator==(const Prompt&) const = default;
};

Prompt prompt_of(GtkMessageDialog* dialog) {
  Prompt prompt;
  gchar* text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  prompt.message = text ? text : "";
  g_free(text);
  for (int response : {GTK_RESPONSE_REJECT, GTK_RESPONSE_ACCEPT}) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
    prompt.buttons.push_back(button ? gtk_button_get_label(GTK_BUTTON(button)) : "(none)");
  }
  prompt.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
  prompt.parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  return prompt;
}

json page_value(WebKitWebView* view, const std::string& body) {
  auto value = run_in_page(view, body);
  EXPECT_TRUE(value.ok()) << value.error();
  return value.ok() ? *value : json();
}

// The answers live for the process, so the cases build on one another in their order.
class MediaPermissions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<TestHttpServer>();
    server_->add_page("/call", "<!doctype html><title>call</title><p>call</p>");
    other_port_ = std::make_unique<TestHttpServer>();
    other_port_->add_page("/call", "<!doctype html><title>call</title><p>call</p>");
    main_ = std::make_unique<ProgramWindow>(server_->url("/call"));
    ASSERT_EQ(main_->error(), "");
    use_mock_devices(main_->view());
  }
  static void TearDownTestSuite() {
    main_.reset();
    server_.reset();
    other_port_.reset();
  }

  static void use_mock_devices(WebKitWebView* view) {
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view), TRUE);
  }

  // Starts a request in `view` and waits for its dialog.
  static GtkMessageDialog* ask(WebKitWebView* view, const std::string& constraints) {
    EXPECT_EQ(page_value(view, request_script(constraints)), json(true));
    GtkMessageDialog* dialog = nullptr;
    EXPECT_TRUE(wait_until([&] {
      auto dialogs = open_dialogs();
      if (dialogs.size() == 1) dialog = dialogs.front();
      return dialog != nullptr;
    })) << "no dialog, " << open_dialogs().size() << " open";
    return dialog;
  }

  // Starts a request in `view` that must be answered without a dialog; its outcome.
  static json answer_without_dialog(WebKitWebView* view, const std::string& constraints) {
    EXPECT_EQ(page_value(view, request_script(constraints)), json(true));
    json result = outcome(view);
    EXPECT_TRUE(open_dialogs().empty());
    return result;
  }

  static json outcome(WebKitWebView* view) { return await_page_value(view, "return window.outcome;"); }

  // One more window "olto-<n>" on the configured page, with mock devices: its handle and
  // webview.
  static std::pair<shell::WebviewWindow, WebKitWebView*> open_extra_window() {
    auto before = shell::app_webview_windows(main_->app());
    open_new_window(main_->app());
    std::optional<shell::WebviewWindow> extra;
    EXPECT_TRUE(wait_until([&] {
      for (const auto& w : shell::app_webview_windows(main_->app())) {
        if (std::find(before.begin(), before.end(), w) == before.end()) extra = w;
      }
      return extra.has_value();
    }));
    if (!extra) std::abort();  // no window to go on with
    WebKitWebView* view = nullptr;
    (void)shell::webview_with_native(*extra, [&](WebKitWebView* v) { view = v; });
    if (view) use_mock_devices(view);
    EXPECT_TRUE(view && wait_until([&] {
      auto ready = run_in_page(view, "return location.pathname === '/call' && document.readyState === 'complete';");
      return ready.ok() && *ready == json(true);
    }));
    return std::make_pair(*extra, view);
  }

  static void press_button(GtkMessageDialog* dialog, int response) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(click_widget(button).ok());
    EXPECT_TRUE(wait_until([] { return open_dialogs().empty(); }));
  }

  static void press_escape(GtkMessageDialog* dialog) {
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(dialog)); }));
    std::string id = std::to_string(x11_window_id(GTK_WIDGET(dialog)));
    ASSERT_TRUE(run_xdotool({"windowfocus", "--sync", id}).ok());
    ASSERT_TRUE(run_xdotool({"key", "--window", id, "Escape"}).ok());
    EXPECT_TRUE(wait_until([] { return open_dialogs().empty(); }));
  }

  static inline std::unique_ptr<TestHttpServer> server_;
  static inline std::unique_ptr<TestHttpServer> other_port_;
  static inline std::unique_ptr<ProgramWindow> main_;
};

TEST_F(MediaPermissions, AnAllowedCameraIsRememberedForTheOriginInEveryWindow) {
  WebKitWebView* view = main_->view();
  // Before any grant the site may not list its devices' names.
  const char* named_devices = "return (await navigator.mediaDevices.enumerateDevices()).some((d) => d.label !== '');";
  ASSERT_EQ(page_value(view, named_devices), json(false));

  GtkMessageDialog* dialog = ask(view, kCamera);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(prompt_of(dialog), (Prompt{"127.0.0.1 wants to use your camera", {"Don't Allow", "Allow"}, true,
                                       GTK_WINDOW(main_->toplevel())}));
  press_button(dialog, GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(outcome(view), json("granted"));

  // A new document, so that the engine's own grant for the old one plays no part.
  ASSERT_TRUE(main_->load(server_->url("/call")));
  EXPECT_EQ(answer_without_dialog(view, kCamera), json("granted"));
  EXPECT_EQ(page_value(view, named_devices), json(true));

  // Another window of the same origin shares the answer...
  auto [extra, extra_view] = open_extra_window();
  EXPECT_EQ(answer_without_dialog(extra_view, kCamera), json("granted"));
  // ...but not for another combination of devices.
  dialog = ask(extra_view, kBoth);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(prompt_of(dialog).message, "127.0.0.1 wants to use your camera and microphone");
  press_button(dialog, GTK_RESPONSE_REJECT);
  EXPECT_EQ(outcome(extra_view), json("NotAllowedError"));
  ASSERT_TRUE(shell::window_close(extra).ok());
}

// A careless user tries to close the window while its question is open: the question is
// modal, so the window stays until it is answered; Escape refuses this request only, and
// the next window of that origin is asked again.
TEST_F(MediaPermissions, AnOpenQuestionHoldsItsWindowUntilAnswered) {
  auto [first, first_view] = open_extra_window();
  GtkMessageDialog* question = ask(first_view, kMicrophone);
  ASSERT_NE(question, nullptr);
  ASSERT_TRUE(shell::window_close(first).ok());
  spin_for(0.5);
  EXPECT_TRUE(first.is_open());
  EXPECT_EQ(open_dialogs().size(), 1u);
  press_escape(question);
  EXPECT_EQ(outcome(first_view), json("NotAllowedError"));
  ASSERT_TRUE(shell::window_close(first).ok());
  EXPECT_TRUE(wait_until([&] { return !first.is_open(); }));

  auto [second, second_view] = open_extra_window();
  GtkMessageDialog* dialog = ask(second_view, kMicrophone);
  ASSERT_NE(dialog, nullptr);
  press_escape(dialog);
  EXPECT_EQ(outcome(second_view), json("NotAllowedError"));
  ASSERT_TRUE(shell::window_close(second).ok());
}

TEST_F(MediaPermissions, EscapeRefusesOnceAndDontAllowRefusesForGood) {
  WebKitWebView* view = main_->view();
  GtkMessageDialog* dialog = ask(view, kMicrophone);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(prompt_of(dialog).message, "127.0.0.1 wants to use your microphone");
  press_escape(dialog);
  EXPECT_EQ(outcome(view), json("NotAllowedError"));

  dialog = ask(view, kMicrophone);
  ASSERT_NE(dialog, nullptr);
  press_button(dialog, GTK_RESPONSE_REJECT);
  EXPECT_EQ(outcome(view), json("NotAllowedError"));
  ASSERT_TRUE(main_->load(server_->url("/call")));
  EXPECT_EQ(answer_without_dialog(view, kMicrophone), json("NotAllowedError"));
}

// The same host on another port is another web origin: a grant to one page is not given
// silently to another that anyone able to open a port there can serve.
TEST_F(MediaPermissions, AnotherOriginOfTheSameHostIsAskedAgain) {
  WebKitWebView* view = main_->view();
  ASSERT_TRUE(main_->load(server_->url("/call")));
  EXPECT_EQ(answer_without_dialog(view, kCamera), json("granted"));  // allowed above

  ASSERT_TRUE(main_->load(other_port_->url("/call")));
  GtkMessageDialog* dialog = ask(view, kCamera);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(prompt_of(dialog).message, "127.0.0.1 wants to use your camera");  // the dialog names the host
  press_button(dialog, GTK_RESPONSE_REJECT);
  EXPECT_EQ(outcome(view), json("NotAllowedError"));

  ASSERT_TRUE(main_->load(server_->url("/call")));
  EXPECT_EQ(answer_without_dialog(view, kCamera), json("granted"));
}

TEST_F(MediaPermissions, APageWithoutAnOriginOfItsOwnIsAskedEveryTime) {
  std::string path = std::string(g_get_home_dir()) + "/call.html";
  ASSERT_TRUE(g_file_set_contents(path.c_str(), "<!doctype html><title>file</title><p>file</p>", -1, nullptr));
  WebKitWebView* view = main_->view();
  for (int round = 0; round < 2; ++round) {
    // A fresh document each time: the engine itself keeps a grant for the document's life.
    ASSERT_TRUE(main_->load("file://" + path));
    GtkMessageDialog* dialog = ask(view, kCamera);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(prompt_of(dialog).message, " wants to use your camera");
    press_button(dialog, GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(outcome(view), json("granted"));
  }
}

TEST_F(MediaPermissions, TheDialogSpeaksChineseForAChineseLocale) {
  WebKitWebView* view = main_->view();
  ASSERT_TRUE(main_->load(other_port_->url("/call")));
  setenv("LC_ALL", "", 1);  // empty: passed over
  unsetenv("LC_MESSAGES");
  setenv("LANG", "zh_TW.UTF-8", 1);
  GtkMessageDialog* dialog = ask(view, kMicrophone);
  unsetenv("LC_ALL");
  unsetenv("LANG");
  ASSERT_NE(dialog, nullptr);
  Prompt prompt = prompt_of(dialog);
  EXPECT_EQ(prompt.message, "127.0.0.1 想使用麦克风");
  EXPECT_EQ(prompt.buttons, (std::vector<std::string>{"不允许", "允许"}));
  press_escape(dialog);
  EXPECT_EQ(outcome(view), json("NotAllowedError"));
}

}  // namespace
}  // namespace olto::test
