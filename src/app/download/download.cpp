#include "app/download/download.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <future>

#include "app/download/download_fetch.h"
#include "app/download/download_http.h"
#include "app/download/download_partial.h"
#include "shell/tasks.h"
#include "util/download_names.h"
#include "util/download_texts.h"
#include "util/http_reason.h"
#include "util/log.h"
#include "util/os_error.h"
#include "util/write_all.h"

namespace olto {
namespace {

Status write_piece(int fd, std::string_view piece) {
  if (int error = write_all(fd, piece)) return make_error(os_error_text(error));
  return ok_status();
}

std::string status_failure(long status) {
  auto phrase = http_reason_phrase(status);
  return "Download failed with HTTP status " + std::to_string(status) + " " +
         std::string(phrase.value_or("<unknown status code>"));
}

std::optional<Url> current_page_url(DownloadContext& context) {
  auto address = context.window_address();
  if (!address) return std::nullopt;
  auto parsed = url_parse(*address);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

}  // namespace

void show_finished_toast(DownloadToasts& toasts, const std::optional<std::string>& path,
                         const std::optional<std::string>& language) {
  if (!path) {
    toasts.show_toast(std::string(download_text(DownloadText::saved, language)), std::nullopt);
    return;
  }
  // Recorded first, so that a click on the toast always finds it.
  toasts.record_last_download(*path);
  toasts.show_toast(std::string(download_text(DownloadText::saved_reveal, language)), "reveal_download");
}

namespace {

// One download between its steps: those that wait (for the main thread's answers, for the
// disk's metadata) on the pool for blocking work, the response on the transfer thread.
class Download : public std::enable_shared_from_this<Download> {
 public:
  Download(std::shared_ptr<DownloadContext> context, DownloadFileParams params, std::function<void(Status)> done)
      : context_(std::move(context)), params_(std::move(params)), done_(std::move(done)) {}

  // Up to the request: the folder, the name, the address, the first referrer, the client.
  void prepare() {
    toast(DownloadText::start);
    DownloadDirSources sources{[this] { return context_->user_download_dir(); },
                               [this] { return context_->home_dir(); }};
    auto folder = resolve_download_dir(context_->download_dir_setting(), sources);
    if (!folder) {
      toast(DownloadText::cannot_save);
      return done_(Error{folder.error()});
    }
    target_ = download_target(*folder, params_.filename);
    if (!g_utf8_validate(target_.data(), static_cast<gssize>(target_.size()), nullptr)) {
      return done_(make_error("Invalid output path"));
    }
    auto address = url_parse(params_.url);
    if (!address) return done_(make_error("Invalid URL: " + address.error()));
    // The window's address is read once: a redirect later does not make a new first referrer.
    auto referrer = same_origin_referrer(params_.page_url, current_page_url(*context_));

    auto client = download_client();
    if (!client) {
      toast(DownloadText::failed);
      return done_(Error{client.error()});
    }
    fetch_following_redirects(**client, context_, std::move(address).value(), std::move(referrer),
                              params_.user_agent, [self = shared_from_this()](Result<HttpResponse> response) {
                                self->save(response);
                              });
  }

 private:
  // The final response, on the client's transfer thread: its status, then the file, then
  // the body into it. The file is made here, before libcurl hands over the first body
  // bytes, so that nothing of the body waits in memory for it.
  void save(const Result<HttpResponse>& response) {
    if (!response) return fail(DownloadText::failed, response.error());
    if (response->status() < 200 || response->status() > 299) {
      return fail(DownloadText::failed, status_failure(response->status()));
    }
    // Created only now, so that a failed request leaves nothing behind.
    auto file = create_partial_download(target_);
    if (!file) return fail(DownloadText::cannot_save, "Failed to create file: " + file.error());
    file_ = std::move(file).value();
    response->stream_body([fd = file_->fd.get()](std::string_view piece) { return write_piece(fd, piece); },
                          [self = shared_from_this()](std::optional<BodyFailure> failure) {
                            shell::runtime_spawn_blocking([self, failure] { self->finish(failure); });
                          });
  }

  // Tells the user and answers from the pool: the transfer thread moves every download's
  // bytes and runs nobody else's code.
  void fail(DownloadText text, std::string answer) {
    shell::runtime_spawn_blocking([self = shared_from_this(), text, answer = std::move(answer)] {
      self->toast(text);
      self->done_(make_error(answer));
    });
  }

  // The body has ended: the whole file goes under its name, anything less goes away.
  void finish(const std::optional<BodyFailure>& failure) {
    std::optional<BodyFailure> failed;
    if (failure) {
      failed = failure->in_sink ? BodyFailure{"Failed to write chunk: " + failure->text, true}
                                : BodyFailure{"Failed to get chunk: " + failure->text, false};
    } else if (auto completed = complete_partial_download(*file_); !completed) {
      failed = BodyFailure{"Failed to finish writing file: " + completed.error(), true};
    }
    if (failed) {
      discard_partial_download(*file_);
      // A broken connection is the page's to tell; a disk that refuses is ours.
      if (failed->in_sink) toast(DownloadText::cannot_save);
      return done_(make_error(failed->text));
    }
    show_finished_toast(*context_, file_->path, params_.language);
    done_(ok_status());
  }

  void toast(DownloadText text) {
    context_->show_toast(std::string(download_text(text, params_.language)), std::nullopt);
  }

  std::shared_ptr<DownloadContext> context_;
  DownloadFileParams params_;
  std::function<void(Status)> done_;
  std::string target_;
  std::optional<PartialDownload> file_;
};

}  // namespace

void start_download(std::shared_ptr<DownloadContext> context, DownloadFileParams params,
                    std::function<void(Status)> done) {
  auto download = std::make_shared<Download>(std::move(context), std::move(params), std::move(done));
  shell::runtime_spawn_blocking([download] { download->prepare(); });
}

Status run_download(DownloadContext& context, const DownloadFileParams& params) {
  std::promise<Status> answer;
  auto answered = answer.get_future();
  // Not owned: this call outlives every step that uses the context.
  std::shared_ptr<DownloadContext> borrowed(std::shared_ptr<DownloadContext>(), &context);
  start_download(borrowed, params, [&answer](Status status) { answer.set_value(std::move(status)); });
  return answered.get();
}

}  // namespace olto
