/*
 * Stores a reference to an opener's content manager on each related view, and returns it in place
 * of that view's own manager.
 */
#include "shell/page_content.h"

namespace olto::shell {
namespace {
constexpr const char* kPageContentKey = "olto-page-content";
}

WebKitUserContentManager* page_content_of(WebKitWebView* view) {
  auto* followed = static_cast<WebKitUserContentManager*>(g_object_get_data(G_OBJECT(view), kPageContentKey));
  return followed ? followed : webkit_web_view_get_user_content_manager(view);
}

void page_content_follow_opener(WebKitWebView* view, WebKitWebView* opener) {
  // Going through page_content_of, a view opened from a related view gets the first opener's
  // manager.
  g_object_set_data_full(G_OBJECT(view), kPageContentKey, g_object_ref(page_content_of(opener)), g_object_unref);
}

}  // namespace olto::shell
