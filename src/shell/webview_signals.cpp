#include <libsoup/soup.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "shell/page_close.h"
#include "shell/page_content.h"
#include "shell/real_presses.h"
#include "shell/tasks.h"
#include "shell/web_process_ends.h"
#include "util/log.h"
#include "util/startup_trace.h"
#include "shell/window_wiring.h"

namespace olto::shell::detail {
namespace {

std::string request_uri(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// Pages opened from a window's pages form its family with it: each can script the others.
// Every view of a family holds the family's list of open page-requested views.
struct Family {
  std::vector<WebKitWebView*> popups;  // each removed when its view goes
};
constexpr const char* kFamilyKey = "olto-window-family";

std::shared_ptr<Family> family_of(WebKitWebView* view) {
  auto* family = static_cast<std::shared_ptr<Family>*>(g_object_get_data(G_OBJECT(view), kFamilyKey));
  if (family) return *family;
  auto made = std::make_shared<Family>();
  g_object_set_data_full(G_OBJECT(view), kFamilyKey, new std::shared_ptr<Family>(made),
                         [](gpointer p) { delete static_cast<std::shared_ptr<Family>*>(p); });
  return made;
}

// The pages each popup of the family shows and loads (until a new one commits, the old
// one's scripts still run), and whether a frame of one of them loaded a page of another site.
OpenedPages opened_pages(const Family& family) {
  OpenedPages opened;
  for (WebKitWebView* popup : family.popups) {
    const char* loading = webkit_web_view_get_uri(popup);
    opened.pages.emplace_back(loading ? loading : "about:blank");
    auto record = record_for_view(popup);
    if (!record) continue;
    if (!record->committed_url.empty() && record->committed_url != opened.pages.back()) {
      opened.pages.push_back(record->committed_url);
    }
    opened.frame_of_another_site = opened.frame_of_another_site || record->frame_of_another_site;
  }
  return opened;
}

// Who asked in `view` (`starter`, as the engine names it) and what is near it; `built` is
// the view's own window, none while the engine's view for a page's request has no window yet.
AskingPage asking_page(WebKitWebView* view, const WindowRecord* built, std::string starter) {
  AskingPage asking;
  asking.starter = std::move(starter);
  if (built) {
    asking.page = built->committed_url;
    asking.frame_of_another_site = built->frame_of_another_site;
  }
  asking.opened = opened_pages(*family_of(view));
  asking.spend_press_of = [view](const std::string& origin) { return spend_press_of_origin(view, origin); };
  return asking;
}

// ---- the main frame's loads and the window's guard ----------------------------------------
//
// What the engine tells about a load of the main frame, measured in WebKitGTK 2.50:
// - It asks the same navigation question for the main frame and for its frames, and does
//   not say which one a question is for. The main frame's load shows itself by its main
//   resource (resource-load-started), once, for the first address; stopping it there leaves
//   the page as it was.
// - That resource's request names the page that started the load in its Referer: a frame or
//   a popup of another site is named, even when its page asks for no referrer.
// - A redirect of the main frame's load is told by load-changed REDIRECTED; stopping there
//   leaves the page as it was.
// - A step back or forward has moved the session history to its page by the time the main
//   resource starts; its request names the referrer of the visit it returns to.
// - An about: page has no resource and no referrer, and commits so soon after the decision
//   that stopping its load once started keeps nothing. A page restored from the page cache
//   commits even when stopped.
// - tel:, sms: and other schemes the engine cannot show fail the load, after which the
//   engine shows its own error page unless a load-failed handler takes the failure.

std::string referrer_of(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return referrer ? referrer : "";
}

bool is_about(const std::string& uri) { return g_ascii_strncasecmp(uri.c_str(), "about:", 6) == 0; }

// Whether the main frame's load of `uri` is a step through the session history: the
// engine has moved the history to that page already, while the window still shows another.
bool is_history_step(WebKitWebView* view, const WindowRecord& record, const std::string& uri) {
  WebKitBackForwardListItem* current =
      webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view));
  const char* current_uri = current ? webkit_back_forward_list_item_get_uri(current) : nullptr;
  return current_uri && uri == current_uri && uri != record.committed_url;
}

bool is_program_load(const WindowRecord& record, const std::string& url) {
  return !record.program_load_url.empty() && record.program_load_url == url;
}

// The load of `url` as far as the shell knows it, for the window's guard. The main frame's
// load of what the program asked for is the program's, once.
MainFrameNavigation describe_load(WindowRecord& record, std::string url) {
  MainFrameNavigation load;
  load.url = std::move(url);
  if (is_program_load(record, load.url)) {
    load.by_program = true;
    record.program_load_url.clear();
  }
  load.shown_page = record.committed_url;
  load.opened = opened_pages(*family_of(record.view));
  load.frame_of_another_site = record.frame_of_another_site;
  return load;
}

bool guard_allows(const std::shared_ptr<AppCore>& app, const std::shared_ptr<WindowRecord>& record,
                  const MainFrameNavigation& load) {
  return record->main_frame_navigation_handler(window_handle(app, record), load);
}

// The engine's page cache keeps a page that a load replaces, so that it can come back as it
// was (its draft and its scripts' state with it). It is on only from an about: load that
// may be the main frame's, and that the guard would refuse there, to the next load with a
// resource or the next page shown: otherwise a page that back or forward restored would
// come back without the guard seeing its frames load or being able to stop it. Turning it
// off empties it.
void keep_page(WindowRecord& record, bool keep) {
  if (record.keeping_page == keep) return;
  record.keeping_page = keep;
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(record.view), keep);
}

bool in_history(WebKitBackForwardList* list, WebKitBackForwardListItem* item) {
  if (webkit_back_forward_list_get_current_item(list) == item) return true;
  bool found = false;
  for (GList* part : {webkit_back_forward_list_get_back_list(list), webkit_back_forward_list_get_forward_list(list)}) {
    found = found || g_list_find(part, item) != nullptr;
    g_list_free(part);
  }
  return found;
}

// A refused load replaced the window's page all the same: the program brings the page back,
// from the page cache where it kept it, else anew.
void bring_back_shown_page(WindowRecord& record) {
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(record.view);
  WebKitBackForwardListItem* item = record.committed_item.get();
  if (item && in_history(list, item)) {
    record.program_load_url = webkit_back_forward_list_item_get_uri(item);
    webkit_web_view_go_to_back_forward_list_item(record.view, item);
  } else if (!record.committed_url.empty()) {
    record.program_load_url = record.committed_url;
    webkit_web_view_load_uri(record.view, record.committed_url.c_str());
  }
}

// Whether the page the main frame has just committed is one the guard refused: a load it
// could not stop, or an about: page, whose load it is asked about only now that the engine
// told that the main frame loads it.
bool committed_refused_load(const std::shared_ptr<AppCore>& app, const std::shared_ptr<WindowRecord>& record,
                            const std::string& uri) {
  if (!record->main_frame_navigation_handler) return false;
  if (!record->refused_load.empty() && record->refused_load == uri) return true;
  if (!is_about(uri)) return false;
  MainFrameNavigation load = describe_load(*record, uri);
  load.without_resource = true;
  return !guard_allows(app, record, load);
}

void on_main_frame_committed(WebKitWebView* view, const std::shared_ptr<AppCore>& app,
                             const std::shared_ptr<WindowRecord>& record, const std::string& uri) {
  if (committed_refused_load(app, record, uri)) {
    record->refused_load.clear();
    bring_back_shown_page(*record);
    return;
  }
  keep_page(*record, false);
  record->committed_url = uri;
  WebKitBackForwardListItem* item = webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view));
  record->committed_item = item ? std::shared_ptr<WebKitBackForwardListItem>(
                                      WEBKIT_BACK_FORWARD_LIST_ITEM(g_object_ref(item)), g_object_unref)
                                : nullptr;
  // The frames went with the page before. A page without an answer of its own came back
  // from the page cache, frames and all, without loading any: it may hold one of another site.
  record->frame_of_another_site = !record->main_response_seen;
  forget_real_presses(view);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent load, gpointer data) {
  auto record = lock_record(data);
  const char* uri = webkit_web_view_get_uri(view);
  if (load == WEBKIT_LOAD_COMMITTED) startup_mark("load-committed");
  if (load == WEBKIT_LOAD_FINISHED) startup_mark("load-finished");
  auto app = record ? record->app.lock() : nullptr;
  if (!app) return;
  switch (load) {
    case WEBKIT_LOAD_STARTED:
      record->main_response_seen = false;
      break;
    case WEBKIT_LOAD_REDIRECTED:
      // The engine goes on with the same main resource: the redirect is judged by how the
      // load under way came about.
      if (record->main_frame_navigation_handler && uri) {
        MainFrameNavigation redirected = record->main_load;
        redirected.url = uri;
        redirected.redirect = true;
        if (!guard_allows(app, record, redirected)) {
          record->refused_load = uri;
          webkit_web_view_stop_loading(view);
        }
      }
      break;
    case WEBKIT_LOAD_COMMITTED:
      on_main_frame_committed(view, app, record, uri ? uri : "");
      break;
    case WEBKIT_LOAD_FINISHED:
      break;
  }
  if (load != WEBKIT_LOAD_STARTED && load != WEBKIT_LOAD_FINISHED) return;
  PageLoadEvent event{load == WEBKIT_LOAD_STARTED ? PageLoadKind::Started : PageLoadKind::Finished, uri ? uri : ""};
  dispatch_page_load(app, record, event);
}

// The main frame's load has its main resource from here on (the view's own address does
// not follow a load that a page started, so the resource tells where it goes).
void on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request,
                              gpointer data) {
  if (resource != webkit_web_view_get_main_resource(view)) return;
  auto record = lock_record(data);
  auto app = record ? record->app.lock() : nullptr;
  if (!app || !record->main_frame_navigation_handler) return;
  // A load with a resource is seen here before it commits: the page cache is not needed for
  // it (and a page it restores has already been taken from it).
  keep_page(*record, false);
  std::string uri = request_uri(request);
  MainFrameNavigation load = describe_load(*record, uri);
  load.referrer = referrer_of(request);
  load.history_step = is_history_step(view, *record, uri);
  record->main_load = load;
  if (guard_allows(app, record, load)) {
    record->refused_load.clear();
    return;
  }
  record->refused_load = uri;
  webkit_web_view_stop_loading(view);
}

// Whether the engine follows a failed load with its own error page: not for a load stopped
// or interrupted (as a stopped load fails), nor for one a plug-in takes over.
bool engine_shows_error_page(const GError* error) {
  return !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
         !g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) &&
         !g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

// A refused load that fails on its own (a scheme the engine cannot show, say) fails quietly:
// the guard's line said why, and the page stays as it was rather than giving way to the
// engine's error page. Other failures go on to the program's handlers.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing_uri, GError* error, gpointer data) {
  auto record = lock_record(data);
  if (!record || !failing_uri || record->refused_load.empty() || record->refused_load != failing_uri) return FALSE;
  return engine_shows_error_page(error);
}

// An about: load has no resource: it is put to the guard while the engine still asks, frame
// untold. One that goes on and may be the main frame's, which the guard would refuse, has the
// page kept in the page cache, to come back when the main frame shows the about: page.
bool resourceless_load_allowed(const std::shared_ptr<AppCore>& app, const std::shared_ptr<WindowRecord>& record,
                               const std::string& uri) {
  if (!record->main_frame_navigation_handler || !is_about(uri) || is_program_load(*record, uri)) return true;
  MainFrameNavigation load = describe_load(*record, uri);
  load.without_resource = true;
  load.frame_untold = true;
  if (!guard_allows(app, record, load)) return false;
  // Only a page of the app's own site is kept: a page of another site restored from the
  // cache by back or forward would be shown before the guard could stop it.
  bool own_page = record->another_site_test && !record->another_site_test(record->committed_url);
  if (record->frame_of_another_site && own_page) keep_page(*record, true);
  return true;
}

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto record = lock_record(data);
  auto app = record ? record->app.lock() : nullptr;
  if (!app || !record->title_handler) return;
  const char* title = webkit_web_view_get_title(view);
  record->title_handler(window_handle(app, record), title ? title : "");
}

// Only a frame's own page asks about its answer: the page's other resources never do.
void note_frame_page(WindowRecord& record, WebKitResponsePolicyDecision* decision) {
  if (record.frame_of_another_site || !record.another_site_test) return;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
  if (uri && record.another_site_test(uri)) record.frame_of_another_site = true;
}

// Whether a response should be saved rather than shown: the server says it is an
// attachment, or the engine cannot show its type.
bool is_download(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  if (!headers) return false;
  char* disposition = nullptr;
  gboolean parsed = soup_message_headers_get_content_disposition(headers, &disposition, nullptr);
  bool attachment = parsed && disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto record = lock_record(data);
  auto app = record ? record->app.lock() : nullptr;
  if (!app) return FALSE;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      if (!record->navigation_handler) return FALSE;
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      std::string url = request_uri(webkit_navigation_action_get_request(action));
      if (record->navigation_handler(window_handle(app, record), url) && resourceless_load_allowed(app, record, url)) {
        return FALSE;
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
        note_frame_page(*record, response);
        return FALSE;
      }
      record->main_response_seen = true;
      if (!is_download(response)) return FALSE;
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// The engine does not tell which frame's load asks; the server that asks, and where the
// window's own page and load are, it does.
gboolean on_authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, gpointer data) {
  auto record = lock_record(data);
  auto app = record ? record->app.lock() : nullptr;
  if (!app || !record->sign_in_prompt_gate) return FALSE;
  SignInPrompt prompt;
  if (WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request)) {
    char* text = webkit_security_origin_to_string(origin);
    prompt.origin = text ? text : "";
    g_free(text);
    webkit_security_origin_unref(origin);
  }
  prompt.for_proxy = webkit_authentication_request_is_for_proxy(request);
  prompt.page = record->committed_url;
  if (WebKitWebResource* main = webkit_web_view_get_main_resource(view)) {
    const char* uri = webkit_web_resource_get_uri(main);
    prompt.main_load = uri ? uri : "";
  }
  if (record->sign_in_prompt_gate(window_handle(app, record), prompt)) return FALSE;
  webkit_authentication_request_cancel(request);
  return TRUE;
}

void on_close(WebKitWebView*, gpointer data) {
  // window.close() from the page, as the engine passes it on: where the gate lets it, an
  // ordinary close request, which the hooks may cancel.
  auto record = lock_record(data);
  if (record && gate_lets_page_close(record)) gtk_window_close(record->window);
}

// ---- page-requested windows ---------------------------------------------------------------
//
// The engine asks for the new view in "create" and tells how the page wants it only on the
// new view, afterwards: the page's size and position right after "create" returns (before
// the loop turns again), the page's window rectangle later, then "ready-to-show". So
// "create" makes a bare view related to the requester (which keeps window.opener and the
// web process shared), the page's own geometry is taken until the loop turns, and
// "ready-to-show" hands the request to the new-window handler, whose window is built around
// that view.

struct PendingPopup {
  std::weak_ptr<WindowRecord> requester;
  std::string url;
  bool taking_geometry = true;
  std::optional<GdkRectangle> requested;  // what the page asked for
  bool decided = false;
};

constexpr const char* kPendingKey = "olto-pending-popup";
// Above every priority the engine gives its own sources, so that it runs before the
// engine's next messages are read.
constexpr int kBeforeEngineMessages = G_PRIORITY_HIGH - 1000;

PendingPopup* pending_of(WebKitWebView* popup) {
  return static_cast<PendingPopup*>(g_object_get_data(G_OBJECT(popup), kPendingKey));
}

void on_requested_geometry(WebKitWindowProperties* properties, GParamSpec*, gpointer data) {
  auto* pending = static_cast<PendingPopup*>(data);
  if (!pending->taking_geometry) return;
  GdkRectangle geometry{0, 0, 0, 0};
  webkit_window_properties_get_geometry(properties, &geometry);
  pending->requested = geometry;
}

gboolean stop_taking_geometry(gpointer data) {
  auto* popup = static_cast<WebKitWebView*>(data);
  if (auto* pending = pending_of(popup)) pending->taking_geometry = false;
  return G_SOURCE_REMOVE;
}

PopupFeatures popup_features(const PendingPopup& pending, WebKitWebView* requester, WebKitWebView* popup) {
  PopupFeatures features;
  if (pending.requested) {
    const GdkRectangle& r = *pending.requested;
    // The engine keeps zeros for what the page left out.
    if (r.width > 0 && r.height > 0) features.size = LogicalSize{double(r.width), double(r.height)};
    if (r.x != 0 || r.y != 0) features.position = LogicalPosition{double(r.x), double(r.y)};
  }
  features.opener = native_webview_ref(requester);
  features.engine_view = native_webview_ref(popup);
  return features;
}

void discard_popup(WebKitWebView* popup) {
  if (!gtk_widget_get_parent(GTK_WIDGET(popup))) gtk_widget_destroy(GTK_WIDGET(popup));
}

void on_popup_ready(WebKitWebView* popup, gpointer) {
  PendingPopup* pending = pending_of(popup);
  if (!pending || pending->decided) return;
  pending->decided = true;
  auto requester = pending->requester.lock();
  auto app = requester ? requester->app.lock() : nullptr;
  if (app && requester->new_window_handler) {
    auto response = requester->new_window_handler(window_handle(app, requester), pending->url,
                                                  popup_features(*pending, requester->view, popup));
    if (!record_for_view(popup) && response.window()) {
      log_line("The window made for a page's request was not built from its features");
    }
  }
  if (!record_for_view(popup)) discard_popup(popup);
  g_object_unref(popup);  // the reference taken in "create"
}

void on_popup_closed_early(WebKitWebView* popup, gpointer) {
  // The page closed its new window before the engine offered it for showing.
  PendingPopup* pending = pending_of(popup);
  if (!pending || pending->decided) return;
  pending->decided = true;
  discard_popup(popup);
  g_object_unref(popup);
}

// What a popup view holds while it lives: the gate's hold and its place in the family.
struct PopupLife {
  std::shared_ptr<void> hold;
  std::shared_ptr<Family> family;
  WebKitWebView* view;
  ~PopupLife() { std::erase(family->popups, view); }
};
constexpr const char* kLifeKey = "olto-popup-life";

void on_popup_destroyed(WebKitWebView* popup, gpointer) {
  // Ends the view's life for the counts at once, not at its last reference.
  g_object_set_data(G_OBJECT(popup), kLifeKey, nullptr);
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto record = lock_record(data);
  auto app = record ? record->app.lock() : nullptr;
  if (!app || !record->new_window_handler) return nullptr;
  std::string url = request_uri(webkit_navigation_action_get_request(action));
  if (url.empty()) return nullptr;  // nothing to open
  // Answered now where the answer does not need the page's size: a refusal here is the
  // page's null.
  NewWindowFirstAnswer first;
  if (record->new_window_gate) {
    NewWindowRequest request;
    request.url = url;
    request.user_gesture = webkit_navigation_action_is_user_gesture(action);
    request.from_link = webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_OTHER;
    request.asking = asking_page(view, record.get(), referrer_of(webkit_navigation_action_get_request(action)));
    request.spend_press = [view] { return spend_press_for_window(view); };
    first = record->new_window_gate(window_handle(app, record), request);
    if (first.refuse) return nullptr;
  }
  WebKitSettings* settings = webkit_settings_new();
  auto* popup = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, "settings", settings, nullptr));
  g_object_unref(settings);
  page_content_follow_opener(popup, view);
  // Its page may tell its process, and ask how it closes, before its window is built.
  watch_web_process(popup);
  watch_page_close(popup);
  g_object_ref_sink(popup);  // held until the handler has decided
  auto family = family_of(view);
  family->popups.push_back(popup);
  g_object_set_data_full(G_OBJECT(popup), kFamilyKey, new std::shared_ptr<Family>(family),
                         [](gpointer p) { delete static_cast<std::shared_ptr<Family>*>(p); });
  g_object_set_data_full(G_OBJECT(popup), kLifeKey, new PopupLife{std::move(first.hold), family, popup},
                         [](gpointer p) { delete static_cast<PopupLife*>(p); });
  g_signal_connect(popup, "destroy", G_CALLBACK(on_popup_destroyed), nullptr);
  auto* pending = new PendingPopup;
  pending->requester = record;
  pending->url = std::move(url);
  g_object_set_data_full(G_OBJECT(popup), kPendingKey, pending, [](gpointer p) { delete static_cast<PendingPopup*>(p); });
  g_signal_connect(webkit_web_view_get_window_properties(popup), "notify::geometry",
                   G_CALLBACK(on_requested_geometry), pending);
  g_idle_add_full(kBeforeEngineMessages, stop_taking_geometry, g_object_ref(popup), g_object_unref);
  g_signal_connect(popup, "ready-to-show", G_CALLBACK(on_popup_ready), nullptr);
  g_signal_connect(popup, "close", G_CALLBACK(on_popup_closed_early), nullptr);
  return GTK_WIDGET(popup);
}

}  // namespace

// ---- downloads a page starts ----------------------------------------------------------------

namespace {

// The document that started a download, as far as the engine tells: the request's referrer,
// or the page that made a blob: address, which the address itself names.
std::string download_starter(WebKitURIRequest* request) {
  std::string referrer = referrer_of(request);
  if (!referrer.empty()) return referrer;
  std::string uri = request_uri(request);
  return g_ascii_strncasecmp(uri.c_str(), "blob:", 5) == 0 ? uri : "";
}

}  // namespace

bool engine_download_may_start(WebKitWebView* view, WebKitDownload* download) {
  auto record = record_for_view(view);
  bool built = record != nullptr;
  // A view the engine made for a page's request, whose window is not built yet: the gate of
  // the window that asked for it decides, with what is known of the view itself.
  if (!built) {
    if (PendingPopup* pending = pending_of(view)) record = pending->requester.lock();
  }
  auto app = record ? record->app.lock() : nullptr;
  if (!app || !record->download_gate) return true;
  WebKitURIRequest* request = webkit_download_get_request(download);
  DownloadStart start{request_uri(request), asking_page(view, built ? record.get() : nullptr, download_starter(request))};
  return record->download_gate(window_handle(app, record), start);
}

void connect_webview_signals(const std::shared_ptr<WindowRecord>& record) {
  track_real_presses(record->view);
  watch_web_process(record->view);
  watch_page_close(record->view);
  connect_weak(record->view, "load-changed", on_load_changed, record);
  connect_weak(record->view, "notify::title", on_title_changed, record);
  connect_weak(record->view, "resource-load-started", on_resource_load_started, record);
  // Ahead of the program's own load-failed handlers, connected once the window is built.
  connect_weak(record->view, "load-failed", on_load_failed, record);
  connect_weak(record->view, "decide-policy", on_decide_policy, record);
  connect_weak(record->view, "close", on_close, record);
  connect_weak(record->view, "authenticate", on_authenticate, record);
  connect_weak(record->view, "create", on_create, record);
}

}  // namespace olto::shell::detail
