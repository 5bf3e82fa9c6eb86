#pragma once
// The page's download command: fetch an address with the window's cookies, the page's user
// agent and a referrer, follow up to 10 redirects under our own rules, and stream the body
// into a new file under the first free name in the download folder, telling the user by
// toasts in the window that asked.
//
// The command body is written against DownloadContext, what it needs from the calling
// window and the application, so that it runs the same in the program and in tests.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/download/download_headers.h"
#include "shell/json/json_record.h"
#include "util/result.h"
#include "util/url.h"

namespace olto {

// The command's one page argument, `params`.
struct DownloadFileParams {
  std::string url;                        // absolute address to fetch
  std::string filename;                   // the name the page asks for
  std::optional<std::string> language;    // the page's language; picks the toasts' language
  std::optional<std::string> user_agent;  // sent as User-Agent when valid
  std::optional<std::string> page_url;    // the sending page's address; the first referrer
};

// Object form with keys in any order (unknown keys skipped), or an array of exactly five;
// `url` and `filename` required strings, the others strings or null.
const shell::RecordTable<DownloadFileParams>& download_file_params_table();
shell::JsonReadResult<DownloadFileParams> read_download_file_params(std::string_view json);

// Where toasts go and where a finished download is recorded. The webview's own downloads
// use it too.
class DownloadToasts {
 public:
  virtual ~DownloadToasts() = default;
  // Shows `text` in the window's page, with a command the toast sends when clicked. Posted,
  // never waited for; a toast never changes how a download goes.
  virtual void show_toast(const std::string& text, std::optional<std::string> action) = 0;
  // Remembers the last finished download for the reveal command.
  virtual void record_last_download(const std::string& path) = 0;
};

// What a download takes from the calling window and from the application.
class DownloadContext : public DownloadToasts {
 public:
  // The configured download folder setting; absent when the application's configuration
  // record is not available.
  virtual std::optional<std::string> download_dir_setting() = 0;
  // The shell's path service: the user's download directory and home directory.
  virtual Result<std::string> user_download_dir() = 0;
  virtual Result<std::string> home_dir() = 0;
  // The address the calling window's webview shows now; an error when it cannot be read
  // (the window has closed, say).
  virtual Result<std::string> window_address() = 0;
  // The webview's cookies for `url`; an error when they cannot be read.
  virtual Result<DownloadCookies> cookies_for(const Url& url) = 0;
};

// A finished download: with its path, records it and then shows the toast that offers to
// show it in its folder; without one, the plain "saved" toast. `language` as for
// download_text.
void show_finished_toast(DownloadToasts& toasts, const std::optional<std::string>& path,
                         const std::optional<std::string>& language);

// Starts one download and returns at once; `done` runs once when it has ended: ok when the
// file was saved (the page is answered null), otherwise the text the page is answered
// with. The steps that wait for the main thread (the window's address and cookies) or the
// disk's metadata (the folder) run briefly on the pool for blocking work, and `done` runs
// there too; the file is made and written on the HTTP client's transfer thread. Waiting
// for a server and for the body's bytes holds no thread, so any number of downloads may run
// at once.
void start_download(std::shared_ptr<DownloadContext> context, DownloadFileParams params,
                    std::function<void(Status)> done);

// start_download, waited for: blocks the calling thread until the download has ended.
// Never on the main thread (the download may wait for it).
Status run_download(DownloadContext& context, const DownloadFileParams& params);

}  // namespace olto
