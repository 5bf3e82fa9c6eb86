#include "app/download/download.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>

#include "app/download/download_fetch.h"
#include "app/download/download_http.h"
#include "util/download_names.h"
#include "util/download_texts.h"
#include "util/http_reason.h"
#include "util/log.h"
#include "util/os_error.h"

namespace olto {
namespace {

struct StreamFailure {
  std::string text;
  bool storage = false;  // the disk, not the network: the user is told it cannot be saved
};

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return ok_status();
}

// Writes each piece whole before it asks for the next; closes the file at the end.
std::optional<StreamFailure> stream_body(HttpResponse& response, DownloadFile& file) {
  for (;;) {
    auto piece = response.next_chunk();
    if (!piece) return StreamFailure{"Failed to get chunk: " + piece.error(), false};
    if (!*piece) break;
    if (auto written = write_all(file.fd.get(), **piece); !written) {
      return StreamFailure{"Failed to write chunk: " + written.error(), true};
    }
  }
  if (file.fd.close() != 0)
    return StreamFailure{"Failed to finish writing file: " + os_error_text(errno), true};
  return std::nullopt;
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

Status run_download(DownloadContext& context, const DownloadFileParams& params) {
  auto toast = [&](DownloadText text) {
    context.show_toast(std::string(download_text(text, params.language)), std::nullopt);
  };
  toast(DownloadText::start);

  DownloadDirSources sources{[&] { return context.user_download_dir(); }, [&] { return context.home_dir(); }};
  auto folder = resolve_download_dir(context.download_dir_setting(), sources);
  if (!folder) {
    toast(DownloadText::cannot_save);
    return Error{folder.error()};
  }
  std::string target = join_download_path(*folder, sanitize_download_name(params.filename));
  if (!g_utf8_validate(target.data(), static_cast<gssize>(target.size()), nullptr)) {
    return make_error("Invalid output path");
  }

  auto address = url_parse(params.url);
  if (!address) return make_error("Invalid URL: " + address.error());
  // The window's address is read once: a redirect later does not make a new first referrer.
  auto referrer = same_origin_referrer(params.page_url, current_page_url(context));

  auto client = download_client();
  if (!client) {
    toast(DownloadText::failed);
    return Error{client.error()};
  }
  auto response = fetch_following_redirects(**client, context, std::move(address).value(),
                                            std::move(referrer), params.user_agent);
  if (!response) {
    toast(DownloadText::failed);
    return Error{response.error()};
  }
  if (response->status() < 200 || response->status() > 299) {
    toast(DownloadText::failed);
    return make_error(status_failure(response->status()));
  }

  // Created only now, so that a failed request leaves nothing behind.
  auto file = create_download_file(target);
  if (!file) {
    toast(DownloadText::cannot_save);
    return make_error("Failed to create file: " + file.error());
  }
  if (auto failure = stream_body(*response, *file)) {
    if (file->fd.valid()) file->fd.close();
    if (::unlink(file->path.c_str()) != 0) {
      log_line("Failed to remove partial download " + file->path + ": " + os_error_text(errno));
    }
    if (failure->storage) toast(DownloadText::cannot_save);
    return make_error(failure->text);
  }
  show_finished_toast(context, file->path, params.language);
  return ok_status();
}

}  // namespace olto
