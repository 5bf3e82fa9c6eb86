/*
 * Checks that ShortcutToggleGate lets a press toggle only once 300 ms have passed since set-up or
 * since the last accepted press, and that a release never toggles.
 */
#include <gtest/gtest.h>

#include "lib/activation_shortcut.h"

using olto::ShortcutToggleGate;
using olto::shell::ShortcutState;
using namespace std::chrono_literals;

namespace {

// The set-up time is one hour past the clock's epoch, so every test time is a positive offset from
// it.
const ShortcutToggleGate::Clock::time_point kSetUp{std::chrono::hours(1)};

TEST(ActivationGate, OnlyPressesAtLeast300msApartToggle) {
  ShortcutToggleGate gate(kSetUp);
  EXPECT_FALSE(gate.accept(ShortcutState::Pressed, kSetUp + 299ms));  // too soon after set-up
  EXPECT_TRUE(gate.accept(ShortcutState::Pressed, kSetUp + 300ms));
  EXPECT_FALSE(gate.accept(ShortcutState::Pressed, kSetUp + 500ms));  // 200 ms after the last one
  EXPECT_TRUE(gate.accept(ShortcutState::Pressed, kSetUp + 600ms));   // a refused press moves nothing
}

TEST(ActivationGate, AReleaseNeverTogglesHoweverLongTheKeyWasHeld) {
  ShortcutToggleGate gate(kSetUp);
  EXPECT_TRUE(gate.accept(ShortcutState::Pressed, kSetUp + 1s));
  // Refused even though 500 ms have passed since the accepted press, because releases never count.
  EXPECT_FALSE(gate.accept(ShortcutState::Released, kSetUp + 1500ms));
  EXPECT_FALSE(gate.accept(ShortcutState::Released, kSetUp + 10s));
  EXPECT_TRUE(gate.accept(ShortcutState::Pressed, kSetUp + 11s));
}

}  // namespace
