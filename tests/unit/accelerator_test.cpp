/*
 * Checks that accelerator_parse turns shortcut text into a modifier mask and one GDK keysym, and
 * that it refuses malformed text. It also checks that equal shortcuts get equal ids and that
 * accelerator_portal_trigger writes a parsed shortcut in the desktop portal's notation.
 */
#include "shell/global_shortcut/accelerator.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

using olto::shell::Accelerator;
using olto::shell::accelerator_parse;
using namespace olto::shell;

namespace {

TEST(Accelerator, ParsesModifiersAndOneKeyInAnyCase) {
  // Aliases share bits: CmdOrCtrl and CommandOrControl give control, Option gives alt, and Super,
  // Meta and Cmd give super. A repeated modifier sets its bit once, and letters come back as
  // lowercase keysyms.
  const std::pair<const char*, Accelerator> cases[] = {
      {"Ctrl+Alt+K", {kModControl | kModAlt, GDK_KEY_k}},
      {"control+shift+k", {kModControl | kModShift, GDK_KEY_k}},
      {"CmdOrCtrl+Shift+7", {kModControl | kModShift, GDK_KEY_7}},
      {"COMMANDORCONTROL+F12", {kModControl, GDK_KEY_F12}},
      {"Option+Space", {kModAlt, GDK_KEY_space}},
      {"Super+Enter", {kModSuper, GDK_KEY_Return}},
      {"Meta+Tab", {kModSuper, GDK_KEY_Tab}},
      {"Cmd+Escape", {kModSuper, GDK_KEY_Escape}},
      {"Alt+ArrowUp", {kModAlt, GDK_KEY_Up}},
      {"Shift+Left", {kModShift, GDK_KEY_Left}},
      {"F24", {0, GDK_KEY_F24}},
      {"Ctrl + Alt + K", {kModControl | kModAlt, GDK_KEY_k}},  // blanks around the parts
      {"Ctrl+Ctrl+K", {kModControl, GDK_KEY_k}},
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = accelerator_parse(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
    EXPECT_EQ(*parsed, expected) << text;
  }
}

TEST(Accelerator, RefusesAnythingElse) {
  // Refused: empty parts, a modifier with no key, a key before a modifier, two keys, unknown
  // modifiers, F-keys outside 1 to 24 or with a leading zero, multi-character or non-ASCII keys,
  // and "Plus".
  for (const char* text : {"", "Ctrl+", "+K", "Ctrl++K", "Ctrl+Shift", "K+Ctrl", "Ctrl+K+L", "Hyper+K",
                           "Ctrl+F0", "Ctrl+F25", "Ctrl+F01", "Ctrl+KK", "Ctrl+é", "Ctrl+Plus"}) {
    EXPECT_FALSE(accelerator_parse(text).ok()) << text;
  }
}

TEST(Accelerator, DifferentShortcutsHaveDifferentIds) {
  auto a = accelerator_parse("Ctrl+K");
  auto b = accelerator_parse("Alt+K");
  auto c = accelerator_parse("control+k");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  // The id follows the parsed value, not the spelling, so "control+k" matches "Ctrl+K".
  EXPECT_NE(a->id(), b->id());
  EXPECT_EQ(a->id(), c->id());
}

TEST(Accelerator, PortalTriggerNamesTheKeysAsTheDesktopDoes) {
  // Modifiers come out upper case in the same order whatever the input order, with super written
  // as LOGO and the key lowercase.
  EXPECT_EQ(accelerator_portal_trigger(*accelerator_parse("Shift+Ctrl+K")), "CTRL+SHIFT+k");
  EXPECT_EQ(accelerator_portal_trigger(*accelerator_parse("Super+Alt+Space")), "ALT+LOGO+space");
  EXPECT_EQ(accelerator_portal_trigger(*accelerator_parse("F5")), "F5");
}

}  // namespace
