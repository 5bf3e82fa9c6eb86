/*
 * Checks how a locale string maps to a UI language, and how detect_ui_language chooses among
 * LC_ALL, LC_MESSAGES and LANG.
 */
#include "app/ui_language.h"

#include <gtest/gtest.h>

#include <cstdlib>

using olto::UiLanguage;

namespace {

TEST(UiLanguage, LocaleValues) {
  // Only a leading zh counts, case-insensitively. A TW, HK, MO or Hant marker after it, or the
  // @hant modifier, picks Traditional Chinese, while zh_twx does not. A leading space or zho gives
  // English.
  const std::pair<const char*, UiLanguage> cases[] = {
      {"zh_CN.UTF-8", UiLanguage::SimplifiedChinese},
      {"zh", UiLanguage::SimplifiedChinese},
      {"zh_SG.UTF-8", UiLanguage::SimplifiedChinese},
      {"zh_CN:en", UiLanguage::SimplifiedChinese},  // ':' separates nothing
      {"zh_TW.UTF-8", UiLanguage::TraditionalChinese},
      {"zh_HK", UiLanguage::TraditionalChinese},
      {"zh-MO", UiLanguage::TraditionalChinese},
      {"zh_Hant_CN", UiLanguage::TraditionalChinese},
      {"ZH_tw", UiLanguage::TraditionalChinese},
      {"zh_cn@hant", UiLanguage::TraditionalChinese},
      {"zh_twx", UiLanguage::SimplifiedChinese},
      {"zh__tw", UiLanguage::TraditionalChinese},
      {" zh_CN", UiLanguage::English},
      {"zho_TW", UiLanguage::English},
      {"C", UiLanguage::English},
      {"en_US.UTF-8", UiLanguage::English},
  };
  for (const auto& [locale, expected] : cases) {
    EXPECT_EQ(olto::ui_language_of_locale(locale), expected) << locale;
  }
}

class UiLanguageEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears all three variables, so the first check sees none of them and gets English; the test
    // then sets them itself.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
  }
};

TEST_F(UiLanguageEnvironment, FirstUsableVariableDecides) {
  EXPECT_EQ(olto::detect_ui_language(), UiLanguage::English);

  setenv("LANG", "zh_CN.UTF-8", 1);
  EXPECT_EQ(olto::detect_ui_language(), UiLanguage::SimplifiedChinese);

  setenv("LC_ALL", "en_US.UTF-8", 1);
  EXPECT_EQ(olto::detect_ui_language(), UiLanguage::English);

  // An empty LC_ALL is passed over like an unset one, so LC_MESSAGES decides.
  setenv("LC_ALL", "", 1);
  setenv("LC_MESSAGES", "zh_TW", 1);
  EXPECT_EQ(olto::detect_ui_language(), UiLanguage::TraditionalChinese);

  setenv("LC_ALL", "\xff\xfe", 1);  // not UTF-8: passed over
  EXPECT_EQ(olto::detect_ui_language(), UiLanguage::TraditionalChinese);

  setenv("LC_ALL", "   ", 1);  // blanks are a value
  // Non-empty whitespace counts as set, so LC_ALL decides here and gives English.
  EXPECT_EQ(olto::detect_ui_language(), UiLanguage::English);
}

}  // namespace
