/*
 * Parses "+"-joined shortcut text into modifier bits and one GDK keysym, and renders an
 * accelerator back as a portal trigger string. Each part is trimmed of ASCII space and lowered, so
 * case never matters. Each part is tried as a modifier first, then as a key. The modifier and key
 * tables share no names.
 */
#include "shell/global_shortcut/accelerator.h"

#include <gdk/gdk.h>

#include <optional>
#include <utility>

namespace olto::shell {
namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && g_ascii_isspace(text.front())) text.remove_prefix(1);
  while (!text.empty() && g_ascii_isspace(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<unsigned> modifier_of(const std::string& token) {
  static const std::pair<const char*, unsigned> kModifiers[] = {
      {"ctrl", kModControl},      {"control", kModControl}, {"cmdorctrl", kModControl},
      {"commandorcontrol", kModControl}, {"shift", kModShift}, {"alt", kModAlt},
      {"option", kModAlt},        {"super", kModSuper},     {"meta", kModSuper},
      {"cmd", kModSuper},         {"command", kModSuper},
  };
  for (const auto& [name, bit] : kModifiers) {
    if (token == name) return bit;
  }
  return std::nullopt;
}

std::optional<unsigned> keysym_of(const std::string& token) {
  // Parts are lowered before this, so "K" arrives as "k" and gives GDK_KEY_a + 10, which is
  // GDK_KEY_k. The a–z and 0–9 keysyms run contiguously.
  if (token.size() == 1 && g_ascii_isalpha(token[0])) return GDK_KEY_a + (token[0] - 'a');
  if (token.size() == 1 && g_ascii_isdigit(token[0])) return GDK_KEY_0 + (token[0] - '0');
  // A lone "f" has size 1 and is taken as a letter above. "f12" gives GDK_KEY_F1 + 11. "f0", "f05"
  // and "f25" are refused.
  if (token.size() >= 2 && token.size() <= 3 && token[0] == 'f') {
    int number = 0;
    for (size_t i = 1; i < token.size(); ++i) {
      if (!g_ascii_isdigit(token[i])) return std::nullopt;
      number = number * 10 + (token[i] - '0');
    }
    if (token[1] != '0' && number >= 1 && number <= 24) return GDK_KEY_F1 + (number - 1);
    return std::nullopt;
  }
  static const std::pair<const char*, unsigned> kNamedKeys[] = {
      {"space", GDK_KEY_space},      {"enter", GDK_KEY_Return},     {"return", GDK_KEY_Return},
      {"tab", GDK_KEY_Tab},          {"escape", GDK_KEY_Escape},    {"esc", GDK_KEY_Escape},
      {"backspace", GDK_KEY_BackSpace}, {"delete", GDK_KEY_Delete}, {"insert", GDK_KEY_Insert},
      {"home", GDK_KEY_Home},        {"end", GDK_KEY_End},          {"pageup", GDK_KEY_Page_Up},
      {"pagedown", GDK_KEY_Page_Down}, {"up", GDK_KEY_Up},          {"arrowup", GDK_KEY_Up},
      {"down", GDK_KEY_Down},        {"arrowdown", GDK_KEY_Down},   {"left", GDK_KEY_Left},
      {"arrowleft", GDK_KEY_Left},   {"right", GDK_KEY_Right},      {"arrowright", GDK_KEY_Right},
  };
  for (const auto& [name, keysym] : kNamedKeys) {
    if (token == name) return keysym;
  }
  return std::nullopt;
}

}  // namespace

Result<Accelerator> accelerator_parse(std::string_view text) {
  Accelerator accelerator;
  bool have_key = false;
  size_t start = 0;
  // The "<=" lets a trailing "+" produce a final empty part that is rejected. For "Ctrl+", start
  // becomes 5, which equals the size, so the token is empty. A "+" key therefore cannot be
  // written.
  while (start <= text.size()) {
    size_t plus = text.find('+', start);
    size_t end = plus == std::string_view::npos ? text.size() : plus;
    std::string_view raw = trimmed(text.substr(start, end - start));
    std::string token = lowered(raw);
    if (token.empty()) return make_error("empty part in the shortcut");
    // Any part after the key fails, so "K+Ctrl" and "A+B" are refused.
    if (have_key) return make_error("the key must come last, and only one key is allowed");
    if (auto modifier = modifier_of(token)) {
      // Modifiers are OR'd together, so repeating one is harmless: "Ctrl+Control+K" parses the
      // same as "Ctrl+K".
      accelerator.modifiers |= *modifier;
    } else if (auto keysym = keysym_of(token)) {
      accelerator.keysym = *keysym;
      have_key = true;
    } else {
      return make_error("unknown key or modifier \"" + std::string(raw) + "\"");
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!have_key) return make_error("the shortcut names no key");
  return accelerator;
}

std::string accelerator_portal_trigger(const Accelerator& accelerator) {
  std::string trigger;
  if (accelerator.modifiers & kModControl) trigger += "CTRL+";
  if (accelerator.modifiers & kModAlt) trigger += "ALT+";
  if (accelerator.modifiers & kModShift) trigger += "SHIFT+";
  if (accelerator.modifiers & kModSuper) trigger += "LOGO+";
  // Modifiers always come out in the order CTRL, ALT, SHIFT, LOGO, whatever the input order. The
  // key is given by its GDK name, so "Shift+Ctrl+K" becomes "CTRL+SHIFT+k".
  const char* name = gdk_keyval_name(accelerator.keysym);
  trigger += name ? name : "";
  return trigger;
}

}  // namespace olto::shell
