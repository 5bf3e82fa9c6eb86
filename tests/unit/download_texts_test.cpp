/*
 * Checks how download_text picks English or Chinese for each of the five download messages, how
 * is_chinese_language judges a language tag, and how toast_script wraps a message in a call to the
 * page's oltoToast function. A passed language decides on its own. With std::nullopt the text
 * follows the process locale variables, which LanguageEnvironment sets for one case and restores
 * afterwards.
 */
#include "util/download_texts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

using olto::DownloadText;

namespace {

// Sets the four language variables for one case and puts the old values back after it.
class LanguageEnvironment {
 public:
  // Saves and unsets all four names before applying values, so a variable inherited from the test
  // process cannot decide a case that leaves it out.
  explicit LanguageEnvironment(const std::map<std::string, std::string>& values) {
    for (const char* name : kNames) {
      const char* old = getenv(name);
      // std::nullopt marks a name that was unset, so the destructor unsets it again; an empty
      // string would restore it as set but empty, which the reader treats differently.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      unsetenv(name);
    }
    for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
  }
  ~LanguageEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  static constexpr const char* kNames[] = {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"};
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(DownloadTexts, AllFiveInBothLanguages) {
  const std::tuple<DownloadText, const char*, const char*> cases[] = {
      {DownloadText::start, "Start downloading~", "开始下载中~"},
      {DownloadText::saved, "Download successful, saved to download directory~",
       "下载成功，已保存到下载目录~"},
      {DownloadText::saved_reveal, "Download successful, click to show in folder~",
       "下载成功，点击在文件夹中显示~"},
      {DownloadText::failed, "Download failed~", "下载失败~"},
      {DownloadText::cannot_save, "Cannot save to the download directory~", "无法保存到下载目录~"},
  };
  for (const auto& [text, english, chinese] : cases) {
    EXPECT_EQ(olto::download_text(text, std::string("en-US")), english);
    EXPECT_EQ(olto::download_text(text, std::string("zh-CN")), chinese);
  }
}

// As the cases show, a tag counts as Chinese when its first part is lower-case zh, or when a later
// hyphen-separated part is upper-case CN, TW or HK wherever it sits (xx-CN-yy); ZH-cn, bare cn and
// the empty tag do not.
TEST(DownloadTexts, LanguageTestIsCaseSensitive) {
  const std::pair<const char*, bool> cases[] = {
      {"zh", true},     {"zh-CN", true},    {"zh-Hant", true}, {"en-HK", true},
      {"fr-TW", true},  {"xx-CN-yy", true}, {"ZH-cn", false},  {"", false},
      {"en-US", false}, {"cn", false},      {"hk", false},
  };
  for (const auto& [language, chinese] : cases) {
    EXPECT_EQ(olto::is_chinese_language(language), chinese) << language;
    EXPECT_EQ(olto::download_text(DownloadText::failed, std::string(language)),
              chinese ? "下载失败~" : "Download failed~")
        << language;
  }
}

// A passed language, even an empty one, is used without looking at the locale variables.
TEST(DownloadTexts, GivenLanguageOutweighsTheEnvironment) {
  LanguageEnvironment environment(std::map<std::string, std::string>{{"LANG", "zh_CN.UTF-8"}});
  EXPECT_EQ(olto::download_text(DownloadText::failed, std::string("")), "Download failed~");
  EXPECT_EQ(olto::download_text(DownloadText::failed, std::string("en")), "Download failed~");
}

// With no language, the first of the variables that is set decides, even when its value is empty
// or C. The cases show LANG ahead of LC_ALL and LC_MESSAGES ahead of LANGUAGE, and zh_TW-style
// values with an underscore count as Chinese.
TEST(DownloadTexts, WithoutLanguageTheFirstSetVariableDecides) {
  struct Case {
    std::map<std::string, std::string> environment;
    bool chinese;
  };
  const Case cases[] = {
      {{}, false},
      {{{"LC_ALL", "zh_TW.UTF-8"}}, true},
      {{{"LANG", ""}, {"LC_ALL", "zh_CN"}}, false},                   // empty but set: English
      {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "zh_CN.UTF-8"}}, false},  // LANG comes first
      {{{"LANG", "\xff\xfe"}, {"LC_ALL", "zh_CN"}}, true},            // unreadable LANG counts as unset
      {{{"LC_MESSAGES", "zh_HK"}, {"LANGUAGE", "en"}}, true},
      {{{"LANGUAGE", "zh"}}, true},
      {{{"LANG", "C"}, {"LANGUAGE", "zh"}}, false},
  };
  for (const auto& c : cases) {
    // Declared inside the loop, so each case's variables are restored before the next case sets
    // its own.
    LanguageEnvironment environment(c.environment);
    EXPECT_EQ(olto::download_text(DownloadText::start, std::nullopt),
              c.chinese ? "开始下载中~" : "Start downloading~");
  }
}

// With no action the call has one argument, and an action becomes a second string literal; quote,
// backslash and newline are escaped, while </script> is left as written.
TEST(ToastScript, CallsThePagesToastFunction) {
  EXPECT_EQ(olto::toast_script("Download failed~", std::nullopt), "oltoToast(\"Download failed~\");");
  EXPECT_EQ(olto::toast_script("下载成功，点击在文件夹中显示~", "reveal_download"),
            "oltoToast(\"下载成功，点击在文件夹中显示~\", \"reveal_download\");");
  // Any text stays one string literal.
  EXPECT_EQ(olto::toast_script("a\"b\\c\n</script>", std::nullopt),
            "oltoToast(\"a\\\"b\\\\c\\n</script>\");");
}

}  // namespace
