/*
 * Picks the native-text language from the locale environment. The first usable variable decides,
 * and its value is lowercased and split into tokens.
 */
#include "app/ui_language.h"

#include <glib.h>

#include <cstdlib>
#include <string>

namespace olto {

UiLanguage ui_language_of_locale(std::string_view locale) {
  std::string lowered(locale);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Tokens between '-', '_', '.' and '@'; empty tokens count.
  std::size_t start = 0;
  bool first = true;
  // The loop runs one past the end so the last token is checked too. For example, "zh_TW.UTF-8"
  // gives zh, tw and returns Traditional; "zh_CN" ends Simplified; "C" or "" fails the first token
  // and gives English.
  for (std::size_t i = 0; i <= lowered.size(); ++i) {
    if (i < lowered.size() && lowered[i] != '-' && lowered[i] != '_' && lowered[i] != '.' &&
        lowered[i] != '@') {
      continue;
    }
    std::string_view token(lowered.data() + start, i - start);
    start = i + 1;
    if (first) {
      if (token != "zh") return UiLanguage::English;
      first = false;
    } else if (token == "hant" || token == "tw" || token == "hk" || token == "mo") {
      return UiLanguage::TraditionalChinese;
    }
  }
  return UiLanguage::SimplifiedChinese;
}

UiLanguage detect_ui_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value || !g_utf8_validate(value, -1, nullptr)) continue;
    return ui_language_of_locale(value);
  }
  return UiLanguage::English;
}

}  // namespace olto
