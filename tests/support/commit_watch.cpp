#include "support/commit_watch.h"

namespace olto::test {

CommitWatch::CommitWatch(WebKitWebView* view) : view_(view) {
  if (!view_) return;
  g_object_ref(view_);
  handler_ = g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                if (event == WEBKIT_LOAD_COMMITTED) *static_cast<bool*>(data) = true;
                              }),
                              &replaced_);
}

CommitWatch::~CommitWatch() {
  if (!view_) return;
  g_signal_handler_disconnect(view_, handler_);
  g_object_unref(view_);
}

}  // namespace olto::test
