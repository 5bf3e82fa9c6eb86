// The basic URL parser of the WHATWG URL standard, state by state. The states and their
// order follow the standard closely so that the two can be read side by side.
#include <string>

#include "util/url.h"
#include "util/url_host.h"
#include "util/url_text.h"

namespace olto {

using namespace url_detail;

namespace {

// Above every Unicode code point, so no input character can equal it.
constexpr char32_t kEof = 0xFFFFFFFF;

// One value per state of the standard's basic parser; step() dispatches on the current one.
enum class State {
  scheme_start, scheme, no_scheme, special_relative_or_authority, path_or_authority,
  relative, relative_slash, special_authority_slashes, special_authority_ignore_slashes,
  authority, host, port, file, file_slash, file_host, path_start, path, opaque_path,
  query, fragment,
};

// Spaces and C0 controls are stripped from both ends of the input.
bool is_c0_control_or_space(char32_t c) { return c <= 0x20; }

// Accepts "C:" and "C|"; the normalized form takes only ':'.
bool is_windows_drive_letter(std::u32string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// "C:" or "C|" followed by the end or by "/", "\", "?" or "#".
bool starts_with_windows_drive_letter(std::u32string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char32_t third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Compared after path encoding, so "%2e" in any letter case counts as a dot.
bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

std::u32string clean_input(std::string_view raw) {
  std::u32string decoded = utf8_decode(raw);
  std::size_t begin = 0;
  std::size_t end = decoded.size();
  while (begin < end && is_c0_control_or_space(decoded[begin])) ++begin;
  while (end > begin && is_c0_control_or_space(decoded[end - 1])) --end;
  std::u32string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    const char32_t c = decoded[i];
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

}  // namespace

// url_parse and url_join each build one, call run once and return its result; all fields below are
// parse state for that single run.
class UrlParser {
 public:
  // The base is only borrowed and must outlive the run.
  UrlParser(std::string_view input, const Url* base) : input_(clean_input(input)), base_(base) {}

  Result<Url> run() {
    const auto end = static_cast<std::ptrdiff_t>(input_.size());
    while (true) {
      // pointer_ may be -1 after a state steps back from position 0; the increment below brings it
      // to 0 before the next read. An empty input thus reaches no_scheme through kEof and fails
      // there without a base.
      c_ = pointer_ >= 0 && pointer_ < end ? input_[static_cast<std::size_t>(pointer_)] : kEof;
      OLTO_TRY(this->step());
      // A state may step back to hand the end of the input to the next state.
      if (pointer_ >= end) break;
      ++pointer_;
    }
    return std::move(url_);
  }

 private:
  // What follows the current code point.
  std::u32string_view remaining() const {
    // At and past the end the view is empty.
    const std::size_t next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? std::u32string_view(input_).substr(next) : std::u32string_view();
  }
  bool remaining_starts_with(char32_t c) const {
    const std::u32string_view rest = remaining();
    return !rest.empty() && rest.front() == c;
  }
  bool special() const { return url_.is_special(); }
  // "/" always ends a path segment or authority; "\" does so in special addresses.
  bool is_slash(char32_t c) const { return c == '/' || (special() && c == '\\'); }

  void shorten_path() {
    std::vector<std::string>& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }

  // Path and query are copied separately by the callers that need them.
  void copy_base_authority() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  void start_query() {
    url_.query_ = std::string();
    state_ = State::query;
  }
  void start_fragment() {
    url_.fragment_ = std::string();
    state_ = State::fragment;
  }

  Result<Unit> step();
  void scheme_state();
  Result<Unit> no_scheme_state();
  void relative_state();
  void relative_slash_state();
  Result<Unit> authority_state();
  Result<Unit> host_state();
  Result<Unit> port_state();
  void file_state();
  void file_slash_state();
  Result<Unit> file_host_state();
  void path_start_state();
  void path_state();
  void opaque_path_state();
  void query_state();

  std::u32string input_;
  const Url* base_;
  Url url_;
  State state_ = State::scheme_start;
  std::ptrdiff_t pointer_ = 0;
  char32_t c_ = kEof;
  // Holds the scheme, userinfo, host, port digits or path segment being read, cleared as each is
  // taken out; file_host_state leaves a drive letter here for the path state.
  std::u32string buffer_;
  // Set after the first '@' of the authority.
  bool at_sign_seen_ = false;
  // True between '[' and ']', so colons of an IPv6 host are not taken as the port separator.
  bool inside_brackets_ = false;
  // After the first ':' of the userinfo, everything later, across further '@', goes to the
  // password.
  bool password_token_seen_ = false;
};

Result<Unit> UrlParser::step() {
  switch (state_) {
    case State::scheme_start:
      // A scheme must start with a letter; otherwise the same code point is handed to no_scheme.
      if (is_ascii_alpha(c_)) {
        buffer_.push_back(ascii_lower(c_));
        state_ = State::scheme;
      } else {
        state_ = State::no_scheme;
        --pointer_;
      }
      return Unit{};
    case State::scheme:
      scheme_state();
      return Unit{};
    case State::no_scheme:
      return no_scheme_state();
    case State::special_relative_or_authority:
      // "//" after a scheme equal to the base's starts an authority; anything else, as "http:a"
      // against an http base, is relative.
      if (c_ == '/' && remaining_starts_with('/')) {
        state_ = State::special_authority_ignore_slashes;
        ++pointer_;
      } else {
        state_ = State::relative;
        --pointer_;
      }
      return Unit{};
    case State::path_or_authority:
      if (c_ == '/') {
        state_ = State::authority;
      } else {
        state_ = State::path;
        --pointer_;
      }
      return Unit{};
    case State::relative:
      relative_state();
      return Unit{};
    case State::relative_slash:
      relative_slash_state();
      return Unit{};
    case State::special_authority_slashes:
      // Slashes are optional for special schemes, so "http:x" and "http:/x" still reach the
      // authority.
      state_ = State::special_authority_ignore_slashes;
      if (c_ == '/' && remaining_starts_with('/')) {
        ++pointer_;
      } else {
        --pointer_;
      }
      return Unit{};
    case State::special_authority_ignore_slashes:
      if (c_ != '/' && c_ != '\\') {
        state_ = State::authority;
        --pointer_;
      }
      return Unit{};
    case State::authority:
      return authority_state();
    case State::host:
      return host_state();
    case State::port:
      return port_state();
    case State::file:
      file_state();
      return Unit{};
    case State::file_slash:
      file_slash_state();
      return Unit{};
    case State::file_host:
      return file_host_state();
    case State::path_start:
      path_start_state();
      return Unit{};
    case State::path:
      path_state();
      return Unit{};
    case State::opaque_path:
      opaque_path_state();
      return Unit{};
    case State::query:
      query_state();
      return Unit{};
    case State::fragment:
      // start_fragment set the fragment before entering this state, so it is present here.
      if (c_ != kEof) append_percent_encoded(*url_.fragment_, c_, EncodeSet::fragment);
      return Unit{};
  }
  return Unit{};
}

void UrlParser::scheme_state() {
  if (is_ascii_alphanumeric(c_) || c_ == '+' || c_ == '-' || c_ == '.') {
    buffer_.push_back(ascii_lower(c_));
    return;
  }
  if (c_ != ':') {
    // Not a scheme after all: read the input again as a relative reference.
    buffer_.clear();
    state_ = State::no_scheme;
    // -1 so the loop's increment rereads from position 0: "a/b" becomes a relative path.
    pointer_ = -1;
    return;
  }
  url_.scheme_ = utf8_encode(buffer_);
  buffer_.clear();
  if (url_.scheme_ == "file") {
    state_ = State::file;
  } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
    state_ = State::special_relative_or_authority;
  } else if (special()) {
    state_ = State::special_authority_slashes;
  } else if (remaining_starts_with('/')) {
    state_ = State::path_or_authority;
    ++pointer_;
  } else {
    // Anything else, as "mailto:x", has an opaque path.
    url_.opaque_path_ = std::string();
    state_ = State::opaque_path;
  }
}

Result<Unit> UrlParser::no_scheme_state() {
  if (!base_) return make_error("relative URL without a base");
  // Against an opaque-path base only a fragment works: "#y" against "mailto:x" gives "mailto:x#y".
  if (base_->has_opaque_path()) {
    if (c_ != '#') return make_error("relative URL with a cannot-be-a-base base");
    url_.scheme_ = base_->scheme_;
    url_.opaque_path_ = base_->opaque_path_;
    url_.query_ = base_->query_;
    start_fragment();
    return Unit{};
  }
  // Both next states reread the current code point.
  state_ = base_->scheme_ == "file" ? State::file : State::relative;
  --pointer_;
  return Unit{};
}

void UrlParser::relative_state() {
  url_.scheme_ = base_->scheme_;
  if (is_slash(c_)) {
    state_ = State::relative_slash;
    return;
  }
  copy_base_authority();
  url_.path_ = base_->path_;
  url_.query_ = base_->query_;
  if (c_ == '?') {
    start_query();
  } else if (c_ == '#') {
    start_fragment();
  } else if (c_ != kEof) {
    url_.query_.reset();
    shorten_path();
    state_ = State::path;
    --pointer_;
  }
}

void UrlParser::relative_slash_state() {
  // "//h" names a new authority, as do "\\h" and "/\h" when special; otherwise "/x" keeps the
  // base's authority and the path state rereads the code point after the slash.
  if (special() && (c_ == '/' || c_ == '\\')) {
    state_ = State::special_authority_ignore_slashes;
  } else if (c_ == '/') {
    state_ = State::authority;
  } else {
    copy_base_authority();
    state_ = State::path;
    --pointer_;
  }
}

Result<Unit> UrlParser::authority_state() {
  if (c_ == '@') {
    // A further '@' means the earlier one belonged to the userinfo, so it is put back as "%40"
    // before the new text.
    if (at_sign_seen_) buffer_.insert(0, U"%40");
    at_sign_seen_ = true;
    for (char32_t cp : buffer_) {
      // Only the first ':' splits user from password; later ones are encoded into the password.
      if (cp == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_percent_encoded(password_token_seen_ ? url_.password_ : url_.username_, cp,
                             EncodeSet::userinfo);
    }
    buffer_.clear();
  } else if (c_ == kEof || is_slash(c_) || c_ == '?' || c_ == '#') {
    if (at_sign_seen_ && buffer_.empty()) return make_error("empty host");
    // Everything after the last "@" is host and port: read it again in the host state.
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::host;
  } else {
    buffer_.push_back(c_);
  }
  return Unit{};
}

Result<Unit> UrlParser::host_state() {
  if (c_ == ':' && !inside_brackets_) {
    if (buffer_.empty()) return make_error("empty host");
    url_.host_ = OLTO_TRY(parse_host(utf8_encode(buffer_), !special()));
    buffer_.clear();
    state_ = State::port;
  } else if (c_ == kEof || is_slash(c_) || c_ == '?' || c_ == '#') {
    // The path start state then sees the delimiter itself.
    --pointer_;
    if (special() && buffer_.empty()) return make_error("empty host");
    url_.host_ = OLTO_TRY(parse_host(utf8_encode(buffer_), !special()));
    buffer_.clear();
    state_ = State::path_start;
  } else {
    if (c_ == '[') inside_brackets_ = true;
    if (c_ == ']') inside_brackets_ = false;
    buffer_.push_back(c_);
  }
  return Unit{};
}

Result<Unit> UrlParser::port_state() {
  if (is_ascii_digit(c_)) {
    buffer_.push_back(c_);
    return Unit{};
  }
  if (c_ == kEof || is_slash(c_) || c_ == '?' || c_ == '#') {
    if (!buffer_.empty()) {
      std::uint32_t port = 0;
      for (char32_t digit : buffer_) {
        // Checking after each digit stops the sum at 65536 at most, long before it could wrap;
        // "65536" fails while "00080" is 80.
        port = port * 10 + (digit - '0');
        if (port > 65535) return make_error("invalid port number");
      }
      const std::optional<std::uint16_t> default_port = url_default_port(url_.scheme_);
      if (default_port && *default_port == port) {
        url_.port_.reset();
      } else {
        url_.port_ = static_cast<std::uint16_t>(port);
      }
      buffer_.clear();
    }
    state_ = State::path_start;
    --pointer_;
    return Unit{};
  }
  return make_error("invalid port number");
}

void UrlParser::file_state() {
  url_.scheme_ = "file";
  // Every file address has a host, empty unless one is named.
  url_.host_ = std::string();
  if (c_ == '/' || c_ == '\\') {
    state_ = State::file_slash;
    return;
  }
  if (base_ && base_->scheme_ == "file") {
    url_.host_ = base_->host_;
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c_ == '?') {
      start_query();
    } else if (c_ == '#') {
      start_fragment();
    } else if (c_ != kEof) {
      url_.query_.reset();
      // A reference starting with a drive letter replaces the whole base path; otherwise the last
      // segment is dropped as for relative references.
      if (!starts_with_windows_drive_letter(std::u32string_view(input_).substr(pointer_))) {
        shorten_path();
      } else {
        url_.path_.clear();
      }
      state_ = State::path;
      --pointer_;
    }
    return;
  }
  state_ = State::path;
  --pointer_;
}

void UrlParser::file_slash_state() {
  if (c_ == '/' || c_ == '\\') {
    state_ = State::file_host;
    return;
  }
  if (base_ && base_->scheme_ == "file") {
    url_.host_ = base_->host_;
    const std::u32string_view rest = c_ == kEof ? std::u32string_view() : std::u32string_view(input_).substr(pointer_);
    if (!starts_with_windows_drive_letter(rest) && !base_->path_.empty() &&
        is_normalized_windows_drive_letter(base_->path_[0])) {
      url_.path_.push_back(base_->path_[0]);
    }
  }
  state_ = State::path;
  --pointer_;
}

Result<Unit> UrlParser::file_host_state() {
  if (!(c_ == kEof || c_ == '/' || c_ == '\\' || c_ == '?' || c_ == '#')) {
    buffer_.push_back(c_);
    return Unit{};
  }
  --pointer_;
  if (is_windows_drive_letter(buffer_)) {
    // "file://C:/x": the drive letter is the first path segment, not a host. The buffer
    // is kept for the path state.
    state_ = State::path;
  } else if (buffer_.empty()) {
    url_.host_ = std::string();
    state_ = State::path_start;
  } else {
    std::string host = OLTO_TRY(parse_host(utf8_encode(buffer_), false));
    url_.host_ = host == "localhost" ? std::string() : std::move(host);
    buffer_.clear();
    state_ = State::path_start;
  }
  return Unit{};
}

void UrlParser::path_start_state() {
  if (special()) {
    state_ = State::path;
    if (c_ != '/' && c_ != '\\') --pointer_;
  } else if (c_ == '?') {
    start_query();
  } else if (c_ == '#') {
    start_fragment();
  } else if (c_ != kEof) {
    state_ = State::path;
    if (c_ != '/') --pointer_;
  }
}

void UrlParser::path_state() {
  if (!(c_ == kEof || is_slash(c_) || c_ == '?' || c_ == '#')) {
    std::string encoded;
    // Encoding each code point as it arrives is what lets the dot checks see "%2e" forms.
    append_percent_encoded(encoded, c_, EncodeSet::path);
    buffer_.append(encoded.begin(), encoded.end());
    return;
  }
  const bool ends_in_slash = is_slash(c_);
  std::string segment = utf8_encode(buffer_);
  buffer_.clear();
  // ".." drops the last segment, and without a following slash an empty segment keeps the trailing
  // slash: "/a/b/.." gives "/a/".
  if (is_double_dot_segment(segment)) {
    shorten_path();
    if (!ends_in_slash) url_.path_.emplace_back();
  } else if (is_single_dot_segment(segment)) {
    if (!ends_in_slash) url_.path_.emplace_back();
  } else {
    // A drive letter as the first file segment is normalized, so "C|" becomes "C:".
    if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(utf8_decode(segment))) {
      segment[1] = ':';
    }
    url_.path_.push_back(std::move(segment));
  }
  if (c_ == '?') start_query();
  if (c_ == '#') start_fragment();
}

void UrlParser::opaque_path_state() {
  if (c_ == '?') {
    start_query();
  } else if (c_ == '#') {
    start_fragment();
  } else if (c_ == ' ') {
    // A space before "?" or "#" is encoded so that the path never ends in a bare space,
    // which would be lost when the address is parsed again.
    const std::u32string_view rest = remaining();
    const bool before_delimiter = !rest.empty() && (rest.front() == '?' || rest.front() == '#');
    *url_.opaque_path_ += before_delimiter ? "%20" : " ";
  } else if (c_ != kEof) {
    append_percent_encoded(*url_.opaque_path_, c_, EncodeSet::c0_control);
  }
}

void UrlParser::query_state() {
  if (c_ == '#' || c_ == kEof) {
    if (c_ == '#') start_fragment();
    return;
  }
  // The special-query set also encodes "'", so special and non-special addresses write the same
  // query differently.
  append_percent_encoded(*url_.query_, c_, special() ? EncodeSet::special_query : EncodeSet::query);
}

Result<Url> url_parse(std::string_view input) { return UrlParser(input, nullptr).run(); }

Result<Url> url_join(const Url& base, std::string_view input) {
  return UrlParser(input, &base).run();
}

}  // namespace olto
