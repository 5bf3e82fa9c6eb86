#pragma once
// A script sent into a page that is being replaced may never answer. A test waiting for such
// an answer watches for a new document to commit, or for the page's window to close, and
// then gives up, so that a caller polling the page simply asks again.
#include <webkit2/webkit2.h>

namespace olto::test {

class CommitWatch {
 public:
  // Holds the view while watching: the script may close its own window. A null view
  // (a window already closed) is never replaced.
  explicit CommitWatch(WebKitWebView* view);
  ~CommitWatch();
  CommitWatch(const CommitWatch&) = delete;
  CommitWatch& operator=(const CommitWatch&) = delete;

  // A new document committed, or the view was destroyed with its window.
  bool replaced() const { return replaced_ || destroyed_; }

 private:
  WebKitWebView* view_;
  gulong commit_handler_ = 0;
  gulong destroy_handler_ = 0;
  bool replaced_ = false;
  bool destroyed_ = false;
};

}  // namespace olto::test
