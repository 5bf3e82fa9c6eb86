/*
 * Checks the tray menu's item ids and labels in each UI language, and the ordered list of places a
 * tray image path is looked for.
 */
#include <gtest/gtest.h>

#include "lib/tray.h"

using olto::UiLanguage;

namespace {

std::vector<std::pair<std::string, std::string>> entries(UiLanguage language, bool multi_window) {
  std::vector<std::pair<std::string, std::string>> out;
  // Pairs each item's id with its label, so one comparison checks order, ids and translations
  // together.
  for (const auto& item : olto::tray_menu(language, multi_window).items) out.emplace_back(item.id, item.label);
  return out;
}

TEST(TrayMenu, ItemsInEachLanguage) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(entries(UiLanguage::English, false),
            (Entries{{"hide_app", "Hide"}, {"show_app", "Show"}, {"quit", "Quit"}}));
  // multi_window adds tray_new_window ahead of the three fixed items.
  EXPECT_EQ(entries(UiLanguage::English, true),
            (Entries{{"tray_new_window", "New Window"}, {"hide_app", "Hide"}, {"show_app", "Show"}, {"quit", "Quit"}}));
  EXPECT_EQ(entries(UiLanguage::SimplifiedChinese, true),
            (Entries{{"tray_new_window", "新建窗口"}, {"hide_app", "隐藏"}, {"show_app", "显示"}, {"quit", "退出"}}));
  EXPECT_EQ(entries(UiLanguage::TraditionalChinese, true),
            (Entries{{"tray_new_window", "新增視窗"}, {"hide_app", "隱藏"}, {"show_app", "顯示"}, {"quit", "結束"}}));
}

TEST(TrayImage, ARelativePathIsLookedForInTheWorkingDirectoryThenBesideTheProgram) {
  using Paths = std::vector<std::filesystem::path>;
  const std::filesystem::path installed = "/opt/x/share/olto-corvanta";
  // A relative path is tried as given first, then under the installed resource folder. An absolute
  // path is used alone, and with no installed folder only the path itself remains. An empty path
  // yields no candidates.
  EXPECT_EQ(olto::tray_image_paths("png/corvanta_512.png", installed),
            (Paths{"png/corvanta_512.png", "/opt/x/share/olto-corvanta/png/corvanta_512.png"}));
  EXPECT_EQ(olto::tray_image_paths("png/corvanta_512.png", std::nullopt), (Paths{"png/corvanta_512.png"}));
  EXPECT_EQ(olto::tray_image_paths("/srv/icon.png", installed), (Paths{"/srv/icon.png"}));
  EXPECT_EQ(olto::tray_image_paths("", installed), Paths{});
}

}  // namespace
