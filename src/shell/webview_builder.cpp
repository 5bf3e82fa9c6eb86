#include "shell/webview_builder.h"

#include <gtk/gtk.h>

#include "shell/app_core.h"
#include "shell/page_content.h"
#include "shell/tasks.h"
#include "shell/theme.h"
#include "shell/web_context.h"
#include "shell/window_icon.h"
#include "shell/window_wiring.h"
#include "util/startup_trace.h"
#include "util/url.h"

namespace olto::shell {

using detail::AppCore;
using detail::WindowRecord;

// ---- addresses ------------------------------------------------------------------------------

// Addresses are read by the same (WHATWG) parser as everywhere else in the program, and the
// engine gets that parser's serialization: a stricter reader here would refuse addresses
// that pages legitimately reach (a "%" that starts no escape, as in "#/search/50%off").
Result<std::string> resolve_webview_url(const WebviewUrl& url) {
  auto parsed = url_parse(url.value);
  if (url.kind == WebviewUrl::Kind::Application) {
    if (parsed && (parsed->scheme() == "http" || parsed->scheme() == "https")) return parsed->href();
    std::string path = url.value;
    path.erase(0, path.find_first_not_of('/'));
    return std::string(kAssetOrigin) + "/" + path;
  }
  if (!parsed) return make_error("invalid address '" + url.value + "': " + parsed.error());
  return parsed->href();
}

NativeWebviewRef native_webview_ref(WebKitWebView* view) {
  if (!view) return nullptr;
  g_object_ref(view);
  return NativeWebviewRef(view, [](WebKitWebView* v) {
    if (is_main_thread()) {
      g_object_unref(v);
    } else {
      run_on_main([v] { g_object_unref(v); });
    }
  });
}

// ---- settings -------------------------------------------------------------------------------

WebviewWindowBuilder webview_window_builder_new(const App& app, std::string label, WebviewUrl url) {
  return WebviewWindowBuilder{.app = app, .label = std::move(label), .url = std::move(url)};
}
void webview_window_builder_title(WebviewWindowBuilder& b, std::string title) { b.title = std::move(title); }
void webview_window_builder_features(WebviewWindowBuilder& b, PopupFeatures features) {
  b.features = std::move(features);
}
void webview_builder_user_agent(WebviewWindowBuilder& b, std::string user_agent) { b.user_agent = std::move(user_agent); }
void webview_builder_add_init_script(WebviewWindowBuilder& b, std::string source, bool all_frames) {
  b.init_scripts.push_back({std::move(source), all_frames});
}
void webview_builder_data_directory(WebviewWindowBuilder& b, std::filesystem::path directory) {
  b.data_directory = std::move(directory);
}
void webview_builder_proxy_url(WebviewWindowBuilder& b, std::string proxy_url) { b.proxy_url = std::move(proxy_url); }
void webview_builder_set_new_window_handler(WebviewWindowBuilder& b, NewWindowHandler handler) {
  b.new_window_handler = std::move(handler);
}
void webview_builder_set_new_window_gate(WebviewWindowBuilder& b, NewWindowGate gate) {
  b.new_window_gate = std::move(gate);
}
void webview_builder_set_title_handler(WebviewWindowBuilder& b, TitleHandler handler) {
  b.title_handler = std::move(handler);
}
void webview_builder_set_download_handler(WebviewWindowBuilder& b, DownloadHandler handler) {
  b.download_handler = std::move(handler);
}
void webview_builder_set_download_gate(WebviewWindowBuilder& b, DownloadGate gate) { b.download_gate = std::move(gate); }
void webview_builder_set_sign_in_prompt_gate(WebviewWindowBuilder& b, SignInPromptGate gate) {
  b.sign_in_prompt_gate = std::move(gate);
}
void webview_builder_set_page_close_gate(WebviewWindowBuilder& b, PageCloseGate gate) {
  b.page_close_gate = std::move(gate);
}
void webview_builder_set_frame_window_script(WebviewWindowBuilder& b, std::string script) {
  b.frame_window_script = std::move(script);
}
void webview_builder_set_navigation_handler(WebviewWindowBuilder& b, NavigationHandler handler) {
  b.navigation_handler = std::move(handler);
}
void webview_builder_set_main_frame_navigation_handler(WebviewWindowBuilder& b, MainFrameNavigationHandler handler) {
  b.main_frame_navigation_handler = std::move(handler);
}
void webview_builder_set_another_site_test(WebviewWindowBuilder& b, AnotherSiteTest test) {
  b.another_site_test = std::move(test);
}
void webview_builder_set_web_process_end_handler(WebviewWindowBuilder& b, WebProcessEndHandler handler) {
  b.web_process_end_handler = std::move(handler);
}
void webview_builder_set_window_setup(WebviewWindowBuilder& b, WindowSetup setup) { b.window_setup = std::move(setup); }

// ---- building -------------------------------------------------------------------------------

namespace {

struct MadeView {
  WebKitWebView* view;  // floating or held by the caller's reference
  bool loads_itself;    // the engine navigates it (a page-requested window)
};

// The webview: the engine's own view for a page's request, a related view of an opener,
// or a new view on the context of the data directory.
Result<MadeView> make_view(const WebviewWindowBuilder& b, const std::optional<std::string>& proxy) {
  if (b.features && b.features->engine_view) return MadeView{b.features->engine_view.get(), true};
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  GObject* view = nullptr;
  if (b.features && b.features->opener) {
    view = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", b.features->opener.get(), "user-content-manager",
                                 content, "settings", settings, nullptr));
    page_content_follow_opener(WEBKIT_WEB_VIEW(view), b.features->opener.get());
  } else {
    auto context = detail::web_context_for(b.data_directory, b.incognito);
    if (!context) {
      g_object_unref(settings);
      g_object_unref(content);
      return make_error(context.error());
    }
    if (proxy) detail::set_context_proxy(*context, *proxy);
    if (!b.frame_window_script.empty()) detail::set_frame_window_script(*context, b.frame_window_script);
    view = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *context, "user-content-manager", content,
                                 "settings", settings, nullptr));
  }
  g_object_unref(settings);
  g_object_unref(content);
  return MadeView{WEBKIT_WEB_VIEW(view), false};
}

void configure_view(WebKitWebView* view, const WebviewWindowBuilder& b) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (b.user_agent) webkit_settings_set_user_agent(settings, b.user_agent->c_str());
  // The new-window handler decides about every page's window.open, with or without a
  // click behind it; the engine's own popup blocker would decide first otherwise.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  // A page that back or forward restores from the engine's page cache comes back with its
  // frames as they were, and none of them loads anything again: what the guard learns of a
  // page's frames from their loads would be missing for it, and a restored page commits at
  // once, before the guard could stop it. Without the cache, back and forward load the page
  // anew (from the HTTP cache where they can). The chat lives in one document and moves
  // within it by its own history, which the page cache never serves, so only leaving the
  // app and coming back costs a load. The download gate of any window learns the same way
  // whether a frame of another site is on the page.
  if (b.main_frame_navigation_handler || b.download_gate) webkit_settings_set_enable_page_cache(settings, FALSE);
}

GtkWindow* make_window(const WebviewWindowBuilder& b) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, b.title.c_str());
  // Set before the window is realized, which hands it to X11 (_NET_WM_ICON) for task bars
  // and window switchers.
  if (auto icon = default_window_icon()) gtk_window_set_icon(window, icon->get());
  LogicalSize size = b.inner_size;
  std::optional<LogicalPosition> position = b.position;
  if (b.features) {
    if (b.features->size) size = *b.features->size;
    if (b.features->position) position = b.features->position;
  }
  gtk_window_set_default_size(window, static_cast<int>(size.width), static_cast<int>(size.height));
  if (b.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(b.min_inner_size->width);
    hints.min_height = static_cast<int>(b.min_inner_size->height);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (position) gtk_window_move(window, static_cast<int>(position->x), static_cast<int>(position->y));
  gtk_window_set_resizable(window, b.resizable);
  gtk_window_set_decorated(window, b.decorations);
  gtk_window_set_keep_above(window, b.always_on_top);
  gtk_window_set_keep_below(window, b.always_on_bottom);
  gtk_window_set_accept_focus(window, TRUE);
  gtk_window_set_focus_on_map(window, b.focused);
  if (b.maximized) gtk_window_maximize(window);
  if (b.theme) detail::apply_theme(gtk_widget_get_screen(GTK_WIDGET(window)), b.theme);
  return window;
}

void add_page_scripts(const std::shared_ptr<AppCore>& app, const std::shared_ptr<WindowRecord>& record,
                      const WebviewWindowBuilder& b) {
  auto handle = detail::window_handle(app, record);
  // The shell's own scripts first (the command bridge, then the plugins'), then the
  // window's: later scripts may use what earlier ones define.
  for (auto& setup : app->setups()) setup(handle, record->view, record->content);
  App app_handle(app);
  for (auto& plugin : app->plugins) plugin->on_webview_created(app_handle, handle, record->view, record->content);
  for (auto& script : b.init_scripts) {
    WebKitUserScript* user_script = webkit_user_script_new(
        script.source.c_str(), script.all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(record->content, user_script);
    webkit_user_script_unref(user_script);
  }
}

Result<WebviewWindow> build_on_main(WebviewWindowBuilder b) {
  const auto& app = b.app.core();
  if (b.label.empty()) return make_error("a window needs a label");
  if (app->windows.find(b.label)) return make_error("a window labelled '" + b.label + "' already exists");
  std::optional<std::string> proxy;
  if (b.proxy_url) proxy = OLTO_TRY(detail::engine_proxy_uri(*b.proxy_url));
  bool engine_made = b.features && b.features->engine_view;
  std::string start;
  if (!engine_made) start = OLTO_TRY(resolve_webview_url(b.url));
  auto made = OLTO_TRY(make_view(b, proxy));

  auto record = std::make_shared<WindowRecord>();
  record->label = b.label;
  record->app = app;
  record->view = made.view;
  record->content = webkit_web_view_get_user_content_manager(made.view);
  record->window = make_window(b);
  if (b.window_setup) b.window_setup(record->window);
  configure_view(record->view, b);  // before the handlers move out of the builder
  record->new_window_handler = std::move(b.new_window_handler);
  record->new_window_gate = std::move(b.new_window_gate);
  record->title_handler = std::move(b.title_handler);
  record->download_handler = std::move(b.download_handler);
  record->download_gate = std::move(b.download_gate);
  record->sign_in_prompt_gate = std::move(b.sign_in_prompt_gate);
  record->page_close_gate = std::move(b.page_close_gate);
  record->navigation_handler = std::move(b.navigation_handler);
  record->main_frame_navigation_handler = std::move(b.main_frame_navigation_handler);
  record->another_site_test = std::move(b.another_site_test);
  record->web_process_end_handler = std::move(b.web_process_end_handler);
  gtk_container_add(GTK_CONTAINER(record->window), GTK_WIDGET(record->view));
  gtk_widget_show(GTK_WIDGET(record->view));
  if (!app->windows.add(record)) {  // cannot happen on the one main thread, but never keep two
    gtk_widget_destroy(GTK_WIDGET(record->window));
    return make_error("a window labelled '" + b.label + "' already exists");
  }
  detail::remember_view(record);
  detail::connect_window_signals(record);
  detail::connect_webview_signals(record);
  add_page_scripts(app, record, b);

  auto handle = detail::window_handle(app, record);
  App app_handle(app);
  for (auto& plugin : app->plugins) plugin->on_window_created(app_handle, handle);
  if (!made.loads_itself) {
    startup_mark("load-requested");
    record->program_load_url = start;
    webkit_web_view_load_uri(record->view, start.c_str());
  }
  // The engine does not draw the page of a window that is not shown, and gives it the size of
  // its widget: a hidden, unrealized window has none, so the page would lay out at zero size
  // and again at the real size when shown, and the first frame shown would be blank.
  // Realizing allocates the window's size (restored state included) without showing it. It
  // comes after the load request, which then leaves sooner; the size still reaches the page
  // long before the answer to that request does.
  if (!b.visible) gtk_widget_realize(GTK_WIDGET(record->window));
  if (b.visible) {
    if (b.focused) {
      gtk_window_present(record->window);
    } else {
      gtk_widget_show(GTK_WIDGET(record->window));
    }
  }
  return handle;
}

}  // namespace

Result<WebviewWindow> webview_window_builder_build(WebviewWindowBuilder builder) {
  return run_on_main_sync([&]() mutable { return build_on_main(std::move(builder)); });
}

}  // namespace olto::shell
