// The launcher badge signal as a dock on the session bus receives it.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/badge.h"
#include "shell/desktop_bus.h"
#include "support/dock_listener.h"
#include "support/main_loop_wait.h"

namespace olto::shell {
namespace {

using test::DockListener;
using test::LauncherUpdate;

// Each case sends one count and checks the two properties the dock receives, compared as the text
// that update_property gives.
TEST(LauncherBadge, CountsAndClearsReachTheDock) {
  DockListener dock;
  ASSERT_TRUE(dock.connected());
  auto bus = session_bus();
  ASSERT_TRUE(bus.ok()) << bus.error();

  struct Case {
    std::optional<std::int64_t> count;
    const char* count_text;
    const char* visible_text;
  };
  // No count and a count of 0 both send 0, but only a missing count turns count-visible off. The
  // largest int64 checks that the value is not narrowed on the way.
  const Case cases[] = {
      {42, "int64 42", "true"},
      {std::nullopt, "int64 0", "false"},
      {0, "int64 0", "true"},
      {-3, "int64 -3", "true"},
      {9223372036854775807, "int64 9223372036854775807", "true"},
  };
  // All signals go out before any waiting, so the checks below also require them to arrive in the
  // order they were sent.
  for (const Case& c : cases) {
    ASSERT_TRUE(emit_launcher_badge(bus->get(), "/com/olto/af31122/launcher",
                                    "olto-corvanta.desktop", c.count)
                    .ok());
  }
  ASSERT_TRUE(test::run_until([&] { return dock.received.size() == std::size(cases); }))
      << dock.received.size() << " signals arrived";
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].count_text);
    const LauncherUpdate& r = dock.received[i];
    EXPECT_EQ(r.app_uri, "application://olto-corvanta.desktop");
    EXPECT_EQ(r.sender_path, "/com/olto/af31122/launcher");
    EXPECT_EQ(test::update_property(r, "count"), cases[i].count_text);
    EXPECT_EQ(test::update_property(r, "count-visible"), cases[i].visible_text);
  }
}

TEST(LauncherBadge, NoSignalIsLostWhenTheConnectionIsLetGoAtOnce) {
  DockListener dock;
  ASSERT_TRUE(dock.connected());
  // Nobody else holds the shared session connection here, so each round may get a new one
  // that goes away right after the signal.
  for (std::int64_t count = 1; count <= 10; ++count) {
    // A new session_bus result is taken each round and released at the end of the iteration, right
    // after its emit.
    auto bus = session_bus();
    ASSERT_TRUE(bus.ok()) << bus.error();
    ASSERT_TRUE(emit_launcher_badge(bus->get(), "/com/olto/af31122/launcher", "olto-corvanta.desktop", count).ok());
  }
  ASSERT_TRUE(test::run_until([&] { return dock.received.size() == 10; })) << dock.received.size() << " arrived";
  for (std::int64_t count = 1; count <= 10; ++count) {
    // received[count - 1] must hold the signal for that count, so all ten must arrive in order
    // with none lost.
    EXPECT_EQ(test::update_property(dock.received[count - 1], "count"), "int64 " + std::to_string(count));
  }
}

}  // namespace
}  // namespace olto::shell
