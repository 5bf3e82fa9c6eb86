// The shell's identifier and product name from a shell document.
#include <gtest/gtest.h>

#include "shell/app_context.h"

namespace {

using olto::shell::AppContext;

// The embedded shell document must decode, and its identifier and product name must equal these
// fixed values; a failed decode stops the test and prints the reader's error text.
TEST(AppContext, TheEmbeddedShellDocumentNamesTheApplication) {
  auto context = AppContext::from_embedded();
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_EQ(context->identifier, "com.olto.af31122");
  EXPECT_EQ(context->product_name, "corvanta");
}

TEST(AppContext, ShellDocumentsWithoutAnIdentifierAreRefused) {
  struct Case {
    const char* json;
    bool ok;
    std::optional<std::string> product;
  };
  // The identifier is mandatory and must be a non-empty string, but productName is optional. A
  // productName of the wrong type, such as 3, is still accepted and leaves product_name empty.
  // Top-level arrays and cut-off JSON are refused.
  const Case cases[] = {
      {R"({"identifier": "a.b.c", "productName": "p"})", true, "p"},
      {R"({"identifier": "a.b.c"})", true, std::nullopt},
      {R"({"identifier": "a.b.c", "productName": 3})", true, std::nullopt},
      {R"({"productName": "p"})", false, std::nullopt},
      {R"({"identifier": ""})", false, std::nullopt},
      {R"({"identifier": 5})", false, std::nullopt},
      {R"([1, 2])", false, std::nullopt},
      {R"({"identifier": )", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto context = AppContext::from_json(c.json);
    // ASSERT ends the test at the first mismatch, so the dereferences below only run on a result
    // whose outcome matched the table.
    ASSERT_EQ(context.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(context->identifier, "a.b.c");
      EXPECT_EQ(context->product_name, c.product);
    }
  }
}

}  // namespace
