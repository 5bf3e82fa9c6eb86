/*
 * Serves packaged pages for the asset scheme. Each request's path is decoded and mapped to a
 * resource under "/olto/dist" by asset_resource_path, then looked up among the compiled-in
 * GResources. It is answered with the bytes and a guessed MIME type, or with a generated 404 page
 * when the path is rejected or nothing is found.
 */
#include "shell/asset_scheme.h"

#include <gio/gio.h>

#include <string>

#include "shell/resources.h"
#include "shell/webview_builder.h"

namespace olto::shell::detail {
namespace {

constexpr std::string_view kDistPrefix = "/olto/dist";

// Wraps the bytes in a memory stream sized from the body and finishes the request; the unrefs drop
// only this function's own references, and the caller still releases `body`.
void finish_with(WebKitURISchemeRequest* request, GBytes* body, int status, const char* reason,
                 const std::string& content_type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void finish_not_found(WebKitURISchemeRequest* request, const std::string& path) {
  // The path is escaped so that characters such as "<" or "&" in a requested address show as text
  // in the page instead of being read as markup.
  gchar* escaped = g_markup_escape_text(path.c_str(), -1);
  std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>404 Not Found</title></head>"
                     "<body><h1>404 Not Found</h1><p>No packaged page at " +
                     std::string(escaped) + ".</p></body></html>";
  g_free(escaped);
  GBytes* body = g_bytes_new(page.data(), page.size());
  finish_with(request, body, 404, "Not Found", "text/html; charset=utf-8");
  g_bytes_unref(body);
}

std::string content_type_for(const std::string& name, GBytes* body) {
  gsize size = 0;
  const auto* data = static_cast<const guchar*>(g_bytes_get_data(body, &size));
  gboolean uncertain = FALSE;
  // The guess uses both the resource name and a sniff of the data; when nothing maps to a MIME
  // type, the reply is typed as application/octet-stream.
  gchar* type = g_content_type_guess(name.c_str(), data, size, &uncertain);
  gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
  std::string result = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(type);
  return result;
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  register_embedded_resources();
  const char* url_path = webkit_uri_scheme_request_get_path(request);
  std::string shown = url_path ? url_path : "/";
  auto resource = asset_resource_path(shown);
  if (!resource) {
    finish_not_found(request, shown);
    return;
  }
  // A path that passes the segment checks but names no compiled-in resource gets the same 404 as a
  // rejected one.
  GBytes* body = g_resources_lookup_data(resource->c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!body) {
    finish_not_found(request, shown);
    return;
  }
  finish_with(request, body, 200, "OK", content_type_for(*resource, body));
  g_bytes_unref(body);
}

}  // namespace

std::optional<std::string> asset_resource_path(std::string_view url_path) {
  // Decoding comes before splitting, so an escaped "%2F" acts as a separator and an escaped
  // "%2e%2e" is caught as "..".
  gchar* decoded = g_uri_unescape_string(std::string(url_path).c_str(), nullptr);
  if (!decoded) return std::nullopt;  // an escaped NUL or a broken escape
  std::string path = decoded;
  g_free(decoded);
  // Each segment must name an entry inside the folder: no "." or "..", whether written out
  // or escaped, and no backslashes that some readers treat as separators.
  std::string result(kDistPrefix);
  size_t start = 0;
  // The "<=" lets the loop visit the empty last segment after a trailing slash and run once for an
  // empty path. For "/a//b/", the segments are "", "a", "", "b" and "", and the empty ones are
  // skipped, giving "/olto/dist/a/b".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string segment = path.substr(start, end - start);
    if (segment == "." || segment == ".." || segment.find('\\') != std::string::npos) return std::nullopt;
    if (!segment.empty()) result += "/" + segment;
    start = end + 1;
  }
  // An empty path, or one that ends in "/", names a folder, so "/docs/" becomes
  // "/olto/dist/docs/index.html".
  if (path.empty() || path.back() == '/') result += "/index.html";
  return result;
}

void register_asset_scheme(WebKitWebContext* context) {
  // serve_asset needs no user data, so none is passed and there is nothing to free.
  webkit_web_context_register_uri_scheme(context, std::string(kAssetScheme).c_str(), serve_asset, nullptr, nullptr);
  // Packaged pages are the application's own: a secure context, like https.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        std::string(kAssetScheme).c_str());
}

}  // namespace olto::shell::detail
