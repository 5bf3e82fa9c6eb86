#pragma once
// Internal: connecting a new window and its webview to the application's hooks. Main
// thread only.
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/app_core.h"

namespace olto::shell::detail {

// Window events: close requests, destruction, focus, size and position.
void connect_window_signals(const std::shared_ptr<WindowRecord>& record);
// Page loads, titles, navigation, page-requested windows and window.close().
void connect_webview_signals(const std::shared_ptr<WindowRecord>& record);
// Downloads that the engine starts in the context's webviews reach their window's handler.
void connect_download_signals(WebKitWebContext* context);
// Whether the download gate of the window of `view` (or of the window that asked for it, while
// its own is being built) lets a download that the engine starts in `view` go on; true when
// there is no gate.
bool engine_download_may_start(WebKitWebView* view, WebKitDownload* download);

// The open window whose webview is `view`, across applications.
std::shared_ptr<WindowRecord> record_for_view(WebKitWebView* view);
void remember_view(const std::shared_ptr<WindowRecord>& record);
void forget_view(WebKitWebView* view);

// Connects `callback` to `signal` of `instance` with a weak reference on `record` as its
// data; the callback gets that weak reference.
template <class Callback>
void connect_weak(gpointer instance, const char* signal, Callback callback, const std::shared_ptr<WindowRecord>& record) {
  auto* data = new std::weak_ptr<WindowRecord>(record);
  g_signal_connect_data(instance, signal, G_CALLBACK(callback), data,
                        [](gpointer d, GClosure*) { delete static_cast<std::weak_ptr<WindowRecord>*>(d); },
                        GConnectFlags(0));
}

inline std::shared_ptr<WindowRecord> lock_record(gpointer data) {
  return static_cast<std::weak_ptr<WindowRecord>*>(data)->lock();
}

}  // namespace olto::shell::detail
