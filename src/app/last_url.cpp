#include "app/last_url.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "app/app_site.h"
#include "util/unique_fd.h"

namespace olto {
namespace {

bool is_web_scheme(const Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

std::string too_long(const std::string& what) {
  return what + " is longer than the limit of " + std::to_string(kMaxLastUrlLength) + " bytes for an address";
}

}  // namespace

bool may_remember_address(const WindowConfig& record, const Url& address) {
  return is_web_scheme(address) && is_app_site_address(record, address) && !has_sign_in_path(address);
}

std::optional<Url> parse_last_url(std::string_view text) {
  auto url = url_parse(text);
  if (!url || !is_web_scheme(*url)) return std::nullopt;
  return std::move(url).value();
}

Result<std::optional<Url>> read_last_url(const std::filesystem::path& dir) {
  std::filesystem::path file = dir / kLastUrlFileName;
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::optional<Url>();
    return make_error(file.string() + ": " + std::strerror(errno));
  }
  // One byte past the limit is enough to know the file is too long; the rest stays unread.
  std::string text;
  char chunk[64 * 1024];
  while (text.size() <= kMaxLastUrlLength) {
    const ssize_t got = ::read(fd.get(), chunk, std::min(sizeof chunk, kMaxLastUrlLength + 1 - text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return make_error(file.string() + ": " + std::strerror(errno));
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  if (text.size() > kMaxLastUrlLength) return make_error(too_long(file.string()));
  return parse_last_url(text);
}

Status write_last_url(const std::filesystem::path& dir, const Url& address) {
  if (!is_web_scheme(address)) return ok_status();
  if (g_mkdir_with_parents(dir.c_str(), 0755) != 0) {
    return make_error(dir.string() + ": " + std::strerror(errno));
  }
  std::filesystem::path file = dir / kLastUrlFileName;
  std::string text = address.href();
  if (text.size() > kMaxLastUrlLength) return make_error(too_long("the address"));
  GError* error = nullptr;
  // g_file_set_contents writes a temporary file and renames it over the old one.
  if (!g_file_set_contents(file.c_str(), text.data(), static_cast<gssize>(text.size()), &error)) {
    std::string message = error->message;
    g_error_free(error);
    return make_error(message);
  }
  return ok_status();
}

}  // namespace olto
