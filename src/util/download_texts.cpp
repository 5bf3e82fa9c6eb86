#include "util/download_texts.h"

#include <glib.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace olto {
namespace {

struct TextPair {
  std::string_view english;
  std::string_view chinese;
};

// By DownloadText index. The Chinese texts use the full-width comma.
constexpr TextPair kTexts[] = {
    {"Start downloading~", "开始下载中~"},
    {"Download successful, saved to download directory~", "下载成功，已保存到下载目录~"},
    {"Download successful, click to show in folder~", "下载成功，点击在文件夹中显示~"},
    {"Download failed~", "下载失败~"},
    {"Cannot save to the download directory~", "无法保存到下载目录~"},
};

bool environment_is_chinese() {
  for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
    const char* value = std::getenv(name);
    // A value that is not UTF-8 cannot be read as a language and counts as unset.
    if (value && g_utf8_validate(value, -1, nullptr)) return is_chinese_language(value);
  }
  return false;
}

// A JavaScript string literal: JSON's string syntax is a subset of it.
std::string string_literal(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

bool is_chinese_language(std::string_view language) {
  return language.starts_with("zh") || language.find("CN") != std::string_view::npos ||
         language.find("TW") != std::string_view::npos || language.find("HK") != std::string_view::npos;
}

std::string_view download_text(DownloadText text, const std::optional<std::string>& language) {
  bool chinese = language ? is_chinese_language(*language) : environment_is_chinese();
  const TextPair& pair = kTexts[static_cast<int>(text)];
  return chinese ? pair.chinese : pair.english;
}

std::string toast_script(std::string_view text, std::optional<std::string_view> action) {
  std::string script = "oltoToast(" + string_literal(text);
  if (action) script += ", " + string_literal(*action);
  return script + ");";
}

}  // namespace olto
