#pragma once
// The five texts a download tells the user in a toast, in English or Chinese, and the
// script that shows a toast in a page.
#include <optional>
#include <string>
#include <string_view>

namespace olto {

enum class DownloadText {
  start = 0,         // a download command starts
  saved = 1,         // finished; where it went is not known
  saved_reveal = 2,  // finished at a known path; the toast offers to show it
  failed = 3,        // fetching, or the engine's own download, failed
  cannot_save = 4,   // the download folder or the file could not be used
};

// Chinese when the text begins with "zh" or holds "CN", "TW" or "HK" anywhere (case
// matters). The page's download notices use the same test.
bool is_chinese_language(std::string_view language);

// The text in the language of `language` when given (an empty one too); otherwise the
// first set, readable one of LANG, LC_ALL, LC_MESSAGES, LANGUAGE decides (empty: English),
// and English when none is set. This order is not the UI language's: downloads follow
// LANG first.
std::string_view download_text(DownloadText text, const std::optional<std::string>& language);

// The page's call of its toast function, e.g. oltoToast("Download failed~"); or, with an
// action (a command name the toast sends when clicked),
// oltoToast("...", "reveal_download");
std::string toast_script(std::string_view text, std::optional<std::string_view> action);

}  // namespace olto
