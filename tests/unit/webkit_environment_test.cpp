#include "lib/webkit_environment.h"

#include <gtest/gtest.h>

#include <optional>

using olto::EnvChange;
using olto::EnvSnapshot;
using olto::EnvValue;
using olto::plan_webkit_environment;
using olto::WebKitVersion;

namespace {

constexpr const char* kDmabuf = "WEBKIT_DISABLE_DMABUF_RENDERER";
constexpr const char* kCompositing = "WEBKIT_DISABLE_COMPOSITING_MODE";
constexpr const char* kShm = "WEBKIT_DMABUF_RENDERER_FORCE_SHM";

}  // namespace

namespace olto {
void PrintTo(const EnvChange& change, std::ostream* out) {
  *out << change.name << (change.value ? "=" + *change.value : " removed");
}
}  // namespace olto

namespace {

EnvChange set(const char* name, const char* value) { return {name, std::string(value)}; }
EnvChange removed(const char* name) { return {name, std::nullopt}; }

struct Case {
  const char* what;
  EnvSnapshot env;
  WebKitVersion version;
  std::vector<EnvChange> expected;
};

const WebKitVersion kOld{2, 50};
const WebKitVersion kNew{2, 52};

TEST(WebKitEnvironment, PlansTheDocumentedChanges) {
  const std::vector<Case> cases = {
      {"blank backend on a Wayland-only session becomes wayland",
       {{"GDK_BACKEND", {"  "}}, {"WAYLAND_DISPLAY", {"wayland-0"}}},
       kOld,
       {set("GDK_BACKEND", "wayland"), set(kDmabuf, "1"), set(kCompositing, "1")}},
      {"an X display keeps the backend as it is",
       {{"GDK_BACKEND", {""}}, {"WAYLAND_DISPLAY", {"wayland-0"}}, {"DISPLAY", {":0"}}},
       kOld,
       {set(kDmabuf, "1"), set(kCompositing, "1")}},
      {"x11 backend with spaces keeps compositing",
       {{"GDK_BACKEND", {" X11 "}}, {"WAYLAND_DISPLAY", {"wayland-0"}}},
       kOld,
       {set(kDmabuf, "1")}},
      {"off word removes both switches even when the user set them",
       {{"OLTO_LINUX_WEBKIT_SAFE_MODE", {" Native "}}, {kDmabuf, {"1"}}, {kCompositing, {"0"}}, {kShm, {"1"}}},
       kNew,
       {removed(kDmabuf), removed(kCompositing)}},
      {"safe mode of blanks acts as unset",
       {{"OLTO_LINUX_WEBKIT_SAFE_MODE", {"   "}}},
       kNew,
       {set(kShm, "1")}},
      {"a vertical tab and a next-line are white space too (Unicode's White_Space)",
       {{"GDK_BACKEND", {"\v\u0085"}}, {"WAYLAND_DISPLAY", {"wayland-0"}}, {"DISPLAY", {"\u0085"}}},
       kOld,
       {set("GDK_BACKEND", "wayland"), set(kDmabuf, "1"), set(kCompositing, "1")}},
      {"safe mode of a next-line acts as unset", {{"OLTO_LINUX_WEBKIT_SAFE_MODE", {"\u0085"}}}, kNew, {set(kShm, "1")}},
      {"an off word between vertical tabs is an off word",
       {{"OLTO_LINUX_WEBKIT_SAFE_MODE", {"\voff\v"}}, {kDmabuf, {"1"}}},
       kNew,
       {removed(kDmabuf)}},
      {"safe mode on forces both switches whatever the version",
       {{"OLTO_LINUX_WEBKIT_SAFE_MODE", {"yes"}}, {"XDG_CURRENT_DESKTOP", {"niri"}}},
       kNew,
       {set(kDmabuf, "1"), set(kCompositing, "1")}},
      {"safe mode never overwrites a set value",
       {{"OLTO_LINUX_WEBKIT_SAFE_MODE", {"1"}}, {kDmabuf, {"0"}}},
       kOld,
       {set(kCompositing, "1")}},
      {"niri in a desktop list changes nothing",
       {{"XDG_CURRENT_DESKTOP", {"GNOME:niri"}}, {"WAYLAND_DISPLAY", {"w"}}, {"DISPLAY", {":0"}}},
       kOld,
       {}},
      {"NIRI in capitals counts", {{"DESKTOP_SESSION", {"NIRI"}}}, kOld, {}},
      {"x-niri is another desktop", {{"XDG_SESSION_DESKTOP", {"x-niri"}}}, kOld, {set(kDmabuf, "1")}},
      {"a tab after niri is part of the piece",
       {{"XDG_CURRENT_DESKTOP", {"niri\t"}}},
       kOld,
       {set(kDmabuf, "1")}},
      {"a niri socket marks niri", {{"NIRI_SOCKET", {"/run/niri.sock"}}}, kNew, {}},
      {"new WebKitGTK forces shared memory only", {}, kNew, {set(kShm, "1")}},
      {"new WebKitGTK keeps a set shared-memory value", {{kShm, {"0"}}}, WebKitVersion{3, 0}, {}},
      {"older WebKitGTK on X11 disables DMA-BUF only", {{"DISPLAY", {":0"}}}, kOld, {set(kDmabuf, "1")}},
      {"older WebKitGTK on Wayland disables compositing too",
       {{"WAYLAND_DISPLAY", {"wayland-0"}}, {"DISPLAY", {":0"}}},
       kOld,
       {set(kDmabuf, "1"), set(kCompositing, "1")}},
      {"an empty DISABLE variable counts as present and selects the older rule",
       {{kDmabuf, {""}}, {"WAYLAND_DISPLAY", {"wayland-0"}}, {"DISPLAY", {":0"}}},
       kNew,
       {set(kCompositing, "1")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plan_webkit_environment(c.env, c.version), c.expected) << c.what;
  }
}

TEST(WebKitEnvironment, ValuesThatAreNotUtf8AreUnreadableButPresent) {
  // An unreadable GDK_BACKEND counts as blank, so Wayland is chosen.
  EnvSnapshot env = {{"GDK_BACKEND", EnvValue{"\xff", false}}, {"WAYLAND_DISPLAY", {"w"}}};
  auto changes = plan_webkit_environment(env, kNew);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.front(), set("GDK_BACKEND", "wayland"));

  // An unreadable DISABLE variable is still present: never overwritten.
  env = {{kDmabuf, EnvValue{"\xff", false}}};
  EXPECT_EQ(plan_webkit_environment(env, kOld), std::vector<EnvChange>{});
}

}  // namespace
