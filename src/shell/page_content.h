#pragma once
// The content manager whose scripts and script message handlers a webview's pages run with.
// WebKitGTK runs the pages of a view made related to another (a page-requested window) with
// its opener's page content: the opener's scripts run in them and their script messages
// arrive on the opener's manager; the view's own manager does not reach them.
#include <webkit2/webkit2.h>

namespace olto::shell {

// The view's own manager, or for a view made related to another, its opener's page content.
WebKitUserContentManager* page_content_of(WebKitWebView* view);

// Records that `view` was made related to `opener`; the view holds its page content alive.
void page_content_follow_opener(WebKitWebView* view, WebKitWebView* opener);

}  // namespace olto::shell
