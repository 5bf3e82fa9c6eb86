/*
 * Reads and writes the main window's remembered address, keeping only http and https addresses,
 * and for remembering only the app's own site outside sign-in pages. Reading goes through the
 * size-limited state file reader and parses what it finds. Writing creates the folder, leaves any
 * non-regular file in place, checks the length and replaces the file.
 */
#include "app/last_url.h"

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/app_site.h"
#include "util/state_file.h"

namespace olto {
namespace {

bool is_web_scheme(const Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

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
  auto text = OLTO_TRY(read_state_file(dir / kLastUrlFileName, kMaxLastUrlLength));
  // No text means no file, which is no address rather than an error; a file that does not parse,
  // or names another scheme, also yields no address without an error.
  if (!text) return std::optional<Url>();
  return parse_last_url(*text);
}

Status write_last_url(const std::filesystem::path& dir, const Url& address) {
  if (!is_web_scheme(address)) return ok_status();
  if (g_mkdir_with_parents(dir.c_str(), 0755) != 0) {
    return make_error(dir.string() + ": " + std::strerror(errno));
  }
  std::filesystem::path file = dir / kLastUrlFileName;
  // Whatever else stands there was reported when the program started, and stays.
  if (holds_other_than_regular_file(file)) return ok_status();
  std::string text = address.href();
  // The limit is counted on the serialization that would be written, so a saved address stays
  // within the limit the reader applies.
  if (text.size() > kMaxLastUrlLength) {
    return make_error("the address is longer than the limit of " + std::to_string(kMaxLastUrlLength) + " bytes");
  }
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
