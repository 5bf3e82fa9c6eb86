// Object paths derived from application identifiers must be valid D-Bus object paths, or
// exporting the services fails at start-up.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include "shell/desktop_bus.h"

namespace olto::shell {
namespace {

TEST(ObjectPathFor, GivesValidPathsForAnyIdentifier) {
  const std::pair<const char*, const char*> cases[] = {
      {"com.olto.af31122", "/com/olto/af31122"},
      {"com.example.my-app", "/com/example/my_app"},
      {"org..double.", "/org/double"},
      {".leading", "/leading"},
      {"", "/"},
      {"émoji.app", "/__moji/app"},
  };
  for (const auto& [identifier, expected] : cases) {
    const std::string path = object_path_for(identifier);
    EXPECT_EQ(path, expected) << identifier;
    EXPECT_TRUE(g_variant_is_object_path(path.c_str())) << path;
  }
}

}  // namespace
}  // namespace olto::shell
