/*
 * Decides and applies the WebKitGTK renderer environment variables. apply_webkit_environment
 * snapshots the kReadVariables, with their UTF-8 validity, and hands them with the runtime WebKit
 * version to plan_webkit_environment. The planner returns a list of changes, where a change
 * without a value means unset. It works on its own copy through EnvReader, so each step sees the
 * changes made before it. Renderer switches the user already set are never overwritten.
 */
#include "lib/webkit_environment.h"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdlib>
#include <string_view>

#include "util/white_space.h"

namespace olto {
namespace {

constexpr const char* kDisableDmabuf = "WEBKIT_DISABLE_DMABUF_RENDERER";
constexpr const char* kDisableCompositing = "WEBKIT_DISABLE_COMPOSITING_MODE";
constexpr const char* kForceShm = "WEBKIT_DMABUF_RENDERER_FORCE_SHM";

constexpr std::array<const char*, 11> kReadVariables = {
    "GDK_BACKEND", "WAYLAND_DISPLAY", "DISPLAY", "OLTO_LINUX_WEBKIT_SAFE_MODE",
    "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "NIRI_SOCKET",
    kDisableDmabuf, kDisableCompositing, kForceShm};

// Only ASCII letters change; other bytes, including UTF-8 sequences, pass through.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Blank and the off words trim Unicode white space, the White_Space property.
std::string trim_unicode(const std::string& text) { return std::string(trim_unicode_white_space(text)); }

class EnvReader {
 public:
  explicit EnvReader(EnvSnapshot env) : env_(std::move(env)) {}

  bool present(const std::string& name) const { return env_.count(name) > 0; }

  // The value as text: none when unset or not valid UTF-8.
  std::optional<std::string> text(const std::string& name) const {
    auto it = env_.find(name);
    if (it == env_.end() || !it->second.utf8) return std::nullopt;
    return it->second.bytes;
  }

  // Unset, invalid UTF-8, or only white space all count as blank.
  bool blank(const std::string& name) const {
    auto value = text(name);
    return !value || trim_unicode(*value).empty();
  }

  void set(const std::string& name, std::string value) { env_[name] = EnvValue{std::move(value)}; }
  void remove(const std::string& name) { env_.erase(name); }

 private:
  EnvSnapshot env_;
};

bool is_off_word(const std::string& value) {
  static constexpr std::array<std::string_view, 6> kOffWords = {"0",      "false", "off",
                                                                "no",     "native", "disabled"};
  // Example: " Off " trims and lowers to "off" and matches; "offline" does not.
  std::string word = ascii_lower(trim_unicode(value));
  for (auto off : kOffWords) {
    if (word == off) return true;
  }
  return false;
}

// Splits on colon, semicolon, comma and space, and matches any piece equal to niri ignoring case:
// "niri:GNOME" matches, "niriX" does not. Empty pieces from doubled separators never match.
bool names_niri(const std::string& value) {
  std::string piece;
  auto flush = [&] {
    bool match = !piece.empty() && ascii_lower(piece) == "niri";
    piece.clear();
    return match;
  };
  for (char c : value) {
    if (c == ':' || c == ';' || c == ',' || c == ' ') {
      if (flush()) return true;
    } else {
      piece.push_back(c);
    }
  }
  return flush();
}

bool is_niri_desktop(const EnvReader& env) {
  // Any non-blank NIRI_SOCKET means niri, whatever the desktop names say.
  if (!env.blank("NIRI_SOCKET")) return true;
  for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION"}) {
    auto value = env.text(name);
    if (value && names_niri(*value)) return true;
  }
  return false;
}

}  // namespace

std::vector<EnvChange> plan_webkit_environment(const EnvSnapshot& snapshot, WebKitVersion version) {
  EnvReader env(snapshot);
  std::vector<EnvChange> changes;
  auto set = [&](const char* name, std::string value) {
    // The planner's copy is updated too, so later checks see the value just set.
    env.set(name, value);
    changes.push_back({name, std::move(value)});
  };
  auto set_unless_present = [&](const char* name) {
    if (!env.present(name)) set(name, "1");
  };

  // 1. Wayland session without an X display: make GDK use Wayland.
  if (env.blank("GDK_BACKEND") && !env.blank("WAYLAND_DISPLAY") && env.blank("DISPLAY")) {
    set("GDK_BACKEND", "wayland");
  }

  // 2. The user turned the workarounds off.
  auto safe_mode = env.text("OLTO_LINUX_WEBKIT_SAFE_MODE");
  // An off word removes both disable switches if set and skips every later step, including the
  // shared-memory switch; a Wayland backend chosen in step 1 still stands.
  if (safe_mode && is_off_word(*safe_mode)) {
    for (const char* name : {kDisableDmabuf, kDisableCompositing}) {
      if (env.present(name)) {
        env.remove(name);
        changes.push_back({name, std::nullopt});
      }
    }
    return changes;
  }

  // 3. Desktop facts.
  bool safe_mode_on = safe_mode && !trim_unicode(*safe_mode).empty();
  bool niri = is_niri_desktop(env);
  auto backend = env.text("GDK_BACKEND");
  bool x11_backend = backend && ascii_lower(trim_unicode(*backend)) == "x11";
  bool wayland_display = !env.blank("WAYLAND_DISPLAY");
  // In safe mode the DMA-BUF renderer is always disabled; otherwise only niri keeps it.
  bool keep_dmabuf = safe_mode_on ? false : niri;
  // Compositing is disabled in safe mode, or on a Wayland display not forced to X11 and not niri.
  bool disable_compositing = safe_mode_on || (!x11_backend && wayland_display && !niri);
  // 2.52 and later count as new, so 2.52 and 3.0 do, but 2.51 does not.
  bool new_webkit = version.major > 2 || (version.major == 2 && version.minor >= 52);

  // 4. Recent WebKitGTK renders correctly through shared memory buffers.
  if (new_webkit && !safe_mode_on && !niri && !env.present(kDisableDmabuf) &&
      !env.present(kDisableCompositing)) {
    set_unless_present(kForceShm);
    return changes;
  }

  // 5. Older WebKitGTK, or the user already chose: switch the problem renderers off.
  if (!keep_dmabuf) set_unless_present(kDisableDmabuf);
  if (disable_compositing) set_unless_present(kDisableCompositing);
  return changes;
}

void apply_webkit_environment() {
  EnvSnapshot snapshot;
  for (const char* name : kReadVariables) {
    const char* value = std::getenv(name);
    // Unset variables are left out of the snapshot, so they read as absent, not as empty.
    if (value) snapshot[name] = EnvValue{value, g_utf8_validate(value, -1, nullptr) != FALSE};
  }
  WebKitVersion version{webkit_get_major_version(), webkit_get_minor_version()};
  for (const auto& change : plan_webkit_environment(snapshot, version)) {
    if (change.value) {
      g_setenv(change.name.c_str(), change.value->c_str(), TRUE);
    } else {
      g_unsetenv(change.name.c_str());
    }
  }
}

}  // namespace olto
