#include <libsoup/soup.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "shell/page_content.h"
#include "shell/real_presses.h"
#include "shell/tasks.h"
#include "util/log.h"
#include "util/startup_trace.h"
#include "shell/window_wiring.h"

namespace olto::shell::detail {
namespace {

std::string request_uri(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// ---- where a main frame's load comes from ---------------------------------------------------
//
// The engine asks the same navigation question for the main frame and for subframes, and
// tells which frame it was only by starting the main frame's load (its main resource). So
// each navigation it let through is noted with how it came about, and the main frame's load
// looks its own up. A frame's navigation to the same address may be the one found, so only
// the engine's gesture flag is taken from there, and it counts only with the person's press
// in this window; whether the load was redirected comes from the main frame's load alone.

constexpr std::size_t kRecentNavigations = 16;

MainFrameNavigation describe_navigation(WebKitNavigationAction* action, std::string url) {
  MainFrameNavigation noted;
  noted.url = std::move(url);
  noted.user_gesture = webkit_navigation_action_is_user_gesture(action);
  return noted;
}

void note_navigation(WindowRecord& record, MainFrameNavigation noted) {
  record.recent_navigations.push_back(std::move(noted));
  if (record.recent_navigations.size() > kRecentNavigations) record.recent_navigations.pop_front();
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
struct OpenedPages {
  std::vector<std::string> pages;
  bool frame_of_another_site = false;
};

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

// Asks the window's guard about `load`, filled in with what the shell knows of the window.
bool guard_allows(WebKitWebView* view, const std::shared_ptr<AppCore>& app, const std::shared_ptr<WindowRecord>& record,
                  MainFrameNavigation load) {
  load.spend_press = [view] { return spend_press_for_load(view); };
  if (!record->program_load_url.empty() && record->program_load_url == load.url) {
    load.by_program = true;
    record->program_load_url.clear();
  }
  load.shown_page = !record->committed_url.empty() && record->committed_url == load.url;
  auto opened = opened_pages(*family_of(view));
  load.opened_pages = std::move(opened.pages);
  load.opened_frame_of_another_site = opened.frame_of_another_site;
  load.frame_of_another_site = record->frame_of_another_site;
  return record->main_frame_navigation_handler(window_handle(app, record), load);
}

bool main_frame_load_allowed(WebKitWebView* view, const std::shared_ptr<AppCore>& app,
                             const std::shared_ptr<WindowRecord>& record, const std::string& uri) {
  if (!record->main_frame_navigation_handler) return true;
  MainFrameNavigation load;
  load.url = uri;
  auto& recent = record->recent_navigations;
  for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
    if (it->url == uri) {
      load.user_gesture = it->user_gesture;
      break;
    }
  }
  recent.clear();
  // The engine reports a redirect of the main frame's load as a load event of its own and
  // goes on with the same main resource; were it to start the resource anew, this tells it.
  load.redirect = !record->main_load_redirected_to.empty() && record->main_load_redirected_to == uri;
  record->main_load_redirected_to.clear();
  return guard_allows(view, app, record, std::move(load));
}

// An about: page loads without a resource, so the main frame's load never reaches the
// resource hook: it is put to the guard while the engine still asks, and a frame's load of
// one goes to the guard as well (the engine does not tell which it is). Frames are never
// sent to about:srcdoc by anybody but their own element.
bool resourceless_load_allowed(WebKitWebView* view, const std::shared_ptr<AppCore>& app,
                               const std::shared_ptr<WindowRecord>& record, MainFrameNavigation load) {
  if (!record->main_frame_navigation_handler) return true;
  if (g_ascii_strncasecmp(load.url.c_str(), "about:", 6) != 0 || g_str_has_prefix(load.url.c_str(), "about:srcdoc")) {
    return true;
  }
  load.without_resource = true;
  return guard_allows(view, app, record, std::move(load));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent load, gpointer data) {
  auto record = lock_record(data);
  const char* uri = webkit_web_view_get_uri(view);
  if (load == WEBKIT_LOAD_COMMITTED) startup_mark("load-committed");
  if (load == WEBKIT_LOAD_FINISHED) startup_mark("load-finished");
  if (record && load != WEBKIT_LOAD_FINISHED) {
    // Where the engine said the main frame's load under way was redirected to; every other
    // step of a load ends what that told.
    record->main_load_redirected_to = load == WEBKIT_LOAD_REDIRECTED && uri ? uri : "";
  }
  if (record && load == WEBKIT_LOAD_COMMITTED) {
    record->committed_url = uri ? uri : "";
    record->frame_of_another_site = false;  // the frames went with the page before
    forget_real_presses(view);
  }
  if (load != WEBKIT_LOAD_STARTED && load != WEBKIT_LOAD_FINISHED) return;
  auto app = record ? record->app.lock() : nullptr;
  if (!app) return;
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
  if (!app || main_frame_load_allowed(view, app, record, request_uri(request))) return;
  webkit_web_view_stop_loading(view);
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

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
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
      if (record->navigation_handler(window_handle(app, record), url)) {
        if (!record->main_frame_navigation_handler) return FALSE;
        MainFrameNavigation load = describe_navigation(action, std::move(url));
        if (resourceless_load_allowed(view, app, record, load)) {
          note_navigation(*record, std::move(load));
          return FALSE;
        }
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
  // window.close() from the page: an ordinary close request, which the hooks may cancel.
  if (auto record = lock_record(data)) gtk_window_close(record->window);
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
    NewWindowRequest request{url, static_cast<bool>(webkit_navigation_action_is_user_gesture(action)),
                             webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_OTHER};
    request.pressed = request.user_gesture && spend_press_for_window(view);
    first = record->new_window_gate(window_handle(app, record), request);
    if (first.refuse) return nullptr;
  }
  WebKitSettings* settings = webkit_settings_new();
  auto* popup = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, "settings", settings, nullptr));
  g_object_unref(settings);
  page_content_follow_opener(popup, view);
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
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  if (referrer && *referrer) return referrer;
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
  DownloadStart start;
  start.url = request_uri(request);
  start.starter = download_starter(request);
  if (built) start.page = record->committed_url;
  start.frame_of_another_site = built && record->frame_of_another_site;
  auto opened = opened_pages(*family_of(view));
  start.opened_pages = std::move(opened.pages);
  start.opened_frame_of_another_site = opened.frame_of_another_site;
  start.spend_press = [view](const std::string& origin) { return spend_press_for_download(view, origin); };
  return record->download_gate(window_handle(app, record), start);
}

void connect_webview_signals(const std::shared_ptr<WindowRecord>& record) {
  track_real_presses(record->view);
  connect_weak(record->view, "load-changed", on_load_changed, record);
  connect_weak(record->view, "notify::title", on_title_changed, record);
  connect_weak(record->view, "resource-load-started", on_resource_load_started, record);
  connect_weak(record->view, "decide-policy", on_decide_policy, record);
  connect_weak(record->view, "close", on_close, record);
  connect_weak(record->view, "authenticate", on_authenticate, record);
  connect_weak(record->view, "create", on_create, record);
}

}  // namespace olto::shell::detail
