/*
 * Checks the rules for camera and microphone requests. media_decision_key reduces a page address
 * and two device flags to an origin|flags key, and MediaDecisions remembers answers per key.
 * media_prompt_texts words the question in English or Chinese. As the prompt texts show, the first
 * flag is the microphone and the second the camera.
 */
#include "app/media_permission.h"

#include <gtest/gtest.h>

namespace {

using olto::media_decision_key;
using olto::UiLanguage;

TEST(MediaDecisionKey, OneKeyPerOriginAndDevices) {
  // Path, query and fragment are dropped, and the default https port 443 is omitted while a
  // non-default port stays; the flags become 1 or 0 in argument order.
  EXPECT_EQ(media_decision_key("https://chat.example.com/room/1?x#y", true, false), "https://chat.example.com|10");
  EXPECT_EQ(media_decision_key("https://chat.example.com:443/", false, true), "https://chat.example.com|01");
  EXPECT_EQ(media_decision_key("https://chat.example.com:8443/", true, true), "https://chat.example.com:8443|11");
  // The plain-http page of the same host is another site: anyone on the network can forge it.
  EXPECT_EQ(media_decision_key("http://chat.example.com/", true, true), "http://chat.example.com|11");
  EXPECT_EQ(media_decision_key("http://[::1]:8080/", true, false), "http://[::1]:8080|10");
  // No origin of its own: asked every time, never remembered.
  for (const char* opaque : {"about:blank", "data:text/html,x", "file:///tmp/x.html", "", "not a url"}) {
    EXPECT_EQ(media_decision_key(opaque, true, true), std::nullopt) << opaque;
  }
}

// lookup needs the exact key. has_grant takes an origin with its trailing | and, as the steps
// show, is true while some remembered answer under that origin is true. A later false for the same
// key replaces the true and removes the grant.
TEST(MediaDecisions, RememberedAnswersAndDeviceListGrants) {
  olto::MediaDecisions decisions;
  EXPECT_EQ(decisions.lookup("https://a.example|01"), std::nullopt);
  decisions.remember("https://a.example|01", false);
  EXPECT_FALSE(decisions.has_grant("https://a.example|"));
  decisions.remember("https://a.example|10", true);
  EXPECT_EQ(decisions.lookup("https://a.example|01"), false);
  EXPECT_EQ(decisions.lookup("https://a.example|10"), true);
  EXPECT_EQ(decisions.lookup("https://a.example|11"), std::nullopt);
  EXPECT_TRUE(decisions.has_grant("https://a.example|"));
  EXPECT_FALSE(decisions.has_grant("https://a.example:8443|"));
  EXPECT_FALSE(decisions.has_grant("http://a.example|"));
  decisions.remember("https://a.example|10", false);
  EXPECT_FALSE(decisions.has_grant("https://a.example|"));
}

TEST(MediaPromptTexts, DevicesAndLanguages) {
  auto both = olto::media_prompt_texts(UiLanguage::English, "chat.example.com", true, true);
  EXPECT_EQ(both.message, "chat.example.com wants to use your camera and microphone");
  EXPECT_EQ(both.deny, "Don't Allow");
  EXPECT_EQ(both.allow, "Allow");
  EXPECT_EQ(olto::media_prompt_texts(UiLanguage::English, "h", false, true).message, "h wants to use your camera");
  EXPECT_EQ(olto::media_prompt_texts(UiLanguage::English, "h", true, false).message, "h wants to use your microphone");
  // With neither device asked for, the text falls back to the microphone wording.
  EXPECT_EQ(olto::media_prompt_texts(UiLanguage::English, "h", false, false).message, "h wants to use your microphone");

  // Simplified and traditional Chinese share the same texts.
  for (auto language : {UiLanguage::SimplifiedChinese, UiLanguage::TraditionalChinese}) {
    auto texts = olto::media_prompt_texts(language, "h", true, true);
    EXPECT_EQ(texts.message, "h 想使用摄像头和麦克风");
    EXPECT_EQ(texts.deny, "不允许");
    EXPECT_EQ(texts.allow, "允许");
  }
  EXPECT_EQ(olto::media_prompt_texts(UiLanguage::SimplifiedChinese, "h", false, true).message, "h 想使用摄像头");
  EXPECT_EQ(olto::media_prompt_texts(UiLanguage::SimplifiedChinese, "h", true, false).message, "h 想使用麦克风");
}

}  // namespace
