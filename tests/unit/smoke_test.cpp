/*
 * Confirms that the two shell JSON documents are embedded and non-empty, and that embedded_text
 * reports an error for a path that is not embedded.
 */
#include <gtest/gtest.h>

#include "shell/resources.h"

TEST(EmbeddedResources, ShellDocumentsAreCompiledIn) {
  for (const char* path : {"/olto/assets/shell.json", "/olto/assets/olto-capability.json"}) {
    auto text = olto::shell::embedded_text(path);
    ASSERT_TRUE(text.ok()) << path << ": " << text.error();
    EXPECT_FALSE(text->empty());
  }
  EXPECT_FALSE(olto::shell::embedded_text("/olto/assets/missing.json").ok());
}
