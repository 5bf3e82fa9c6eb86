/*
 * Checks that KeyHoldFilter::pass lets through only the first Pressed of a hold and the Released
 * that ends it. Repeated presses while held, a second release, and a release with no passed press
 * before it all return false.
 */
#include <gtest/gtest.h>

#include "shell/global_shortcut/global_shortcut.h"

using olto::shell::ShortcutState;
using olto::shell::detail::KeyHoldFilter;

namespace {

TEST(KeyHoldFilter, RepeatsOfAHeldKeyAreNoPresses) {
  KeyHoldFilter filter;
  const std::pair<ShortcutState, bool> events[] = {
      {ShortcutState::Released, false},  // a release whose press came before the grab
      {ShortcutState::Pressed, true},    {ShortcutState::Pressed, false}, {ShortcutState::Pressed, false},
      {ShortcutState::Released, true},   {ShortcutState::Released, false},
      {ShortcutState::Pressed, true},
  };
  int at = 0;
  for (const auto& [state, passed] : events) EXPECT_EQ(filter.pass(state), passed) << "event " << at++;
}

}  // namespace
