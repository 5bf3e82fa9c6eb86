/*
 * Creates, caches and configures the WebKit contexts that hold web data. web_context_for picks an
 * ephemeral context, the default one or one per data directory, making each once and passing it
 * through prepared so it serves the asset scheme and download signals. The other functions check a
 * proxy URL, set a context's proxy, and hand the frame-window script to the engine extension that
 * each new web process loads.
 */
#include "shell/web_context.h"

#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>

#include "shell/asset_scheme.h"
#include "shell/paths.h"
#include "shell/window_wiring.h"
#include "util/log.h"

namespace olto::shell::detail {
namespace {

WebKitWebContext* prepared(WebKitWebContext* context) {
  register_asset_scheme(context);
  connect_download_signals(context);
  return context;
}

WebKitWebContext* context_for_directory(const std::filesystem::path& directory) {
  std::string dir = directory.string();
  // Data and cache share the one directory.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", dir.c_str(), "base-cache-directory", dir.c_str(), nullptr);
  // Cookies (sign-ins) must outlive the process; keep them in the same folder.
  std::string cookies = (directory / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the data manager, so ours is dropped.
  g_object_unref(data);
  return prepared(context);
}

}  // namespace

Result<WebKitWebContext*> web_context_for(const std::optional<std::filesystem::path>& directory, bool incognito) {
  // Contexts live as long as the process: the engine expects one context per data folder.
  static std::map<std::string, WebKitWebContext*> by_directory;
  static WebKitWebContext* in_memory = nullptr;
  static WebKitWebContext* fallback = nullptr;

  if (incognito) {
    if (!in_memory) in_memory = prepared(webkit_web_context_new_ephemeral());
    return in_memory;
  }
  if (!directory) {
    if (!fallback) fallback = prepared(webkit_web_context_get_default());
    return fallback;
  }
  // One folder, one key: "dir", "dir/" and "dir/./" name the same store.
  std::filesystem::path absolute = std::filesystem::absolute(*directory).lexically_normal();
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  std::string key = absolute.string();
  // A cached context comes back without touching the filesystem again.
  if (auto found = by_directory.find(key); found != by_directory.end()) return found->second;
  // Created owner-only, parents included; a directory that already exists counts as success.
  if (g_mkdir_with_parents(key.c_str(), 0700) != 0) {
    return make_error("cannot create the web-data directory " + key + ": " + std::strerror(errno));
  }
  WebKitWebContext* context = context_for_directory(absolute);
  by_directory.emplace(key, context);
  return context;
}

Result<std::string> engine_proxy_uri(const std::string& proxy_url) {
  GError* error = nullptr;
  GUri* uri = g_uri_parse(proxy_url.c_str(), G_URI_FLAGS_NONE, &error);
  if (!uri) {
    std::string message = "invalid proxy URL '" + proxy_url + "': " + (error ? error->message : "unparsable");
    g_clear_error(&error);
    return make_error(message);
  }
  std::string scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  bool has_host = host && *host;
  g_uri_unref(uri);
  for (auto& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  if (scheme != "http" && scheme != "socks5") {
    return make_error("unsupported proxy scheme '" + scheme + "' in '" + proxy_url +
                      "': only http and socks5 proxies are supported");
  }
  // An empty host counts as no host.
  if (!has_host) return make_error("proxy URL '" + proxy_url + "' names no host");
  return proxy_url;
}

void set_frame_window_script(WebKitWebContext* context, const std::string& script) {
  static constexpr const char* kScriptGivenKey = "olto-frame-window-script";
  if (g_object_get_data(G_OBJECT(context), kScriptGivenKey)) return;
  // The flag is set before the extension folder is checked, so a context whose folder was missing
  // is not tried again.
  g_object_set_data(G_OBJECT(context), kScriptGivenKey, GINT_TO_POINTER(1));
  auto folder = path_web_extensions_dir();
  std::error_code error;
  if (!folder || !std::filesystem::is_directory(*folder, error)) {
    // Pages still work; what the script holds back from frames is then let through.
    log_line("The engine extension is missing (" + (folder ? folder->string() : folder.error()) +
             "): frames' windows run nothing of the program's, frames of another site keep their dialogs and "
             "the windows they open, and an end of a web process that the engine does not report goes unseen");
    return;
  }
  webkit_web_context_set_web_extensions_directory(context, folder->c_str());
  // The floating string variant goes to the engine, which gives it to the extension in each web
  // process as its initialization data.
  webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string(script.c_str()));
}

void set_context_proxy(WebKitWebContext* context, const std::string& proxy_uri) {
  // A null ignore-hosts list: no host bypasses the proxy.
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy_uri.c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                         WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
}

}  // namespace olto::shell::detail
