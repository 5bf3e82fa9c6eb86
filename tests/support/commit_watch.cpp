#include "support/commit_watch.h"

#include <initializer_list>

namespace olto::test {

CommitWatch::CommitWatch(WebKitWebView* view) : view_(view) {
  if (!view_) return;
  g_object_ref(view_);
  commit_handler_ = g_signal_connect(view_, "load-changed",
                                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                       if (event == WEBKIT_LOAD_COMMITTED) *static_cast<bool*>(data) = true;
                                     }),
                                     &replaced_);
  destroy_handler_ = g_signal_connect(view_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                        *static_cast<bool*>(data) = true;
                                      }),
                                      &destroyed_);
}

CommitWatch::~CommitWatch() {
  if (!view_) return;
  // The reference keeps the view's memory, but a window that closed has destroyed its
  // view all the same, and destroying drops every signal handler: those are gone already.
  for (gulong handler : {commit_handler_, destroy_handler_}) {
    if (g_signal_handler_is_connected(view_, handler)) g_signal_handler_disconnect(view_, handler);
  }
  g_object_unref(view_);
}

}  // namespace olto::test
