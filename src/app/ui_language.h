#pragma once
// The language of the few native texts (tray menu, camera dialog, offline page).
#include <string_view>

namespace olto {

enum class UiLanguage { English = 0, SimplifiedChinese = 1, TraditionalChinese = 2 };

// From the first of LC_ALL, LC_MESSAGES, LANG that is set, valid UTF-8 and not empty.
UiLanguage detect_ui_language();

// The rule applied to one locale value.
UiLanguage ui_language_of_locale(std::string_view locale);

}  // namespace olto
