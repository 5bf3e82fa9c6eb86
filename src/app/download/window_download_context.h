#pragma once
// The download command's view of the window that sent it and of the application: toasts
// and the webview's address and cookies from that window, the folder from the
// application's configuration, the finished path into the application's LastDownload.
#include "app/download/download.h"
#include "app/download/window_toasts.h"
#include "shell/app.h"
#include "shell/window.h"

namespace olto {

class WindowDownloadContext : public DownloadContext {
 public:
  WindowDownloadContext(shell::App app, shell::WebviewWindow window);

  void show_toast(const std::string& text, std::optional<std::string> action) override;
  void record_last_download(const std::string& path) override;
  std::optional<std::string> download_dir_setting() override;
  Result<std::string> user_download_dir() override;
  Result<std::string> home_dir() override;
  Result<std::string> window_address() override;
  Result<DownloadCookies> cookies_for(const Url& url) override;

 private:
  shell::App app_;
  shell::WebviewWindow window_;
  WindowToasts toasts_;
};

}  // namespace olto
