/*
 * Adapts one window and the application to the download command's DownloadContext. Toasts and the
 * last-download record pass to a WindowToasts for the same window. The folder setting and the user
 * and home folders come from the configuration and the shell's sources, and the address and
 * cookies come from this window's webview.
 */
#include "app/download/window_download_context.h"

#include "app/download/download_folder.h"
#include "shell/webview.h"

namespace olto {

// Members initialise in declaration order, so app_ and window_ copy the arguments before toasts_
// moves them.
WindowDownloadContext::WindowDownloadContext(shell::App app, shell::WebviewWindow window)
    : app_(app), window_(window), toasts_(std::move(app), std::move(window)) {}

void WindowDownloadContext::show_toast(const std::string& text, std::optional<std::string> action) {
  toasts_.show_toast(text, std::move(action));
}

void WindowDownloadContext::record_last_download(const std::string& path) { toasts_.record_last_download(path); }

std::optional<std::string> WindowDownloadContext::download_dir_setting() { return configured_download_dir(app_); }

Result<std::string> WindowDownloadContext::user_download_dir() { return shell_download_dir_sources().user_download_dir(); }

Result<std::string> WindowDownloadContext::home_dir() { return shell_download_dir_sources().home_dir(); }

Result<std::string> WindowDownloadContext::window_address() { return shell::webview_url(window_); }

// An error from the cookie lookup returns at once; otherwise each cookie becomes a name and value
// pair, in order.
Result<DownloadCookies> WindowDownloadContext::cookies_for(const Url& url) {
  auto cookies = OLTO_TRY(shell::webview_cookies_for_url(window_, url.href()));
  DownloadCookies pairs;
  pairs.reserve(cookies.size());
  for (auto& cookie : cookies) pairs.emplace_back(std::move(cookie.name), std::move(cookie.value));
  return pairs;
}

}  // namespace olto
