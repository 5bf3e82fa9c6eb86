// No well-kept C or C++ implementation of the WHATWG URL standard is packaged in Debian
// (the libraries there follow RFC 3986, which reads many addresses differently from the
// webview), so the standard's parser is written out here; libidn2 does the IDNA part.
#include "util/url.h"

#include "util/url_text.h"

namespace olto {

std::optional<std::uint16_t> url_default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

static bool is_special_scheme(std::string_view scheme) {
  return scheme == "file" || url_default_port(scheme).has_value();
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::string Url::pathname() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const std::string& segment : path_) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out.push_back('@');
    }
    out += host_and_port();
  } else if (!opaque_path_ && path_.size() > 1 && path_.front().empty()) {
    // Without this, "web+demo:/.//not-a-host/" would serialize to an address whose path
    // reads back as a host.
    out += "/.";
  }
  out += pathname();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

std::string Url::host_and_port() const {
  if (!host_) return std::string();
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::search() const {
  return (query_ && !query_->empty()) ? "?" + *query_ : std::string();
}

std::string Url::hash() const {
  return (fragment_ && !fragment_->empty()) ? "#" + *fragment_ : std::string();
}

UrlOrigin Url::origin() const {
  if (scheme_ == "blob") {
    // A blob address carries the origin of the http(s) address it was made under.
    Result<Url> inner = url_parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return UrlOrigin{};
  }
  if (scheme_ == "file" || !is_special()) return UrlOrigin{};
  return UrlOrigin{false, scheme_, host_.value_or(std::string()), port_};
}

std::string UrlOrigin::serialize() const {
  if (opaque) return "null";
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

void Url::clear_credentials() {
  username_.clear();
  password_.clear();
}

void Url::set_fragment(std::optional<std::string_view> fragment) {
  if (!fragment) {
    fragment_.reset();
    return;
  }
  // The parser's input clean-up applies to the fragment as to a whole address.
  std::string cleaned;
  for (char ch : *fragment) {
    if (ch != '\t' && ch != '\n' && ch != '\r') cleaned.push_back(ch);
  }
  fragment_ = url_detail::percent_encode(cleaned, url_detail::EncodeSet::fragment);
}

std::string url_scheme(const Url& url) { return url.scheme(); }

std::optional<std::string> url_host(const Url& url) {
  if (!url.host() || url.host()->empty()) return std::nullopt;
  return url.host();
}

UrlOrigin url_origin(const Url& url) { return url.origin(); }

bool url_origin_eq(const UrlOrigin& a, const UrlOrigin& b) {
  return !a.opaque && !b.opaque && a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

void url_clear_credentials(Url& url) { url.clear_credentials(); }

void url_set_fragment(Url& url, std::optional<std::string_view> fragment) {
  url.set_fragment(fragment);
}

}  // namespace olto
