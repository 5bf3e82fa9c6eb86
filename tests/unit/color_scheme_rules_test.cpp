/*
 * Covers two pure rules for the desktop settings portal's color-scheme setting. The first unwraps
 * the value the portal returns into an unsigned number; the second turns that number, plus whether
 * it came from the first read, into a theme change. Value owns each GVariant, so every case is
 * freed when the test ends.
 */
#include <gtest/gtest.h>

#include "app/color_scheme.h"

using olto::color_scheme_change;
using olto::portal_color_scheme_value;
using olto::ThemeChange;
using olto::shell::Theme;

namespace {

// Takes ownership of a floating value.
struct Value {
  // g_variant_new_* returns a floating reference; ref_sink claims it, so the destructor's unref
  // frees it exactly once.
  explicit Value(GVariant* v) : variant(g_variant_ref_sink(v)) {}
  ~Value() { g_variant_unref(variant); }
  GVariant* variant;
};

// Only a uint32 yields a value, either bare or inside one variant layer. Two layers, a signed
// number or a string, wrapped or not, give none.
TEST(ColorSchemeRules, PortalValuesUnwrapOneVariantAtMost) {
  Value plain(g_variant_new_uint32(1));
  Value wrapped(g_variant_new_variant(g_variant_new_uint32(2)));  // what the older Read gives
  Value twice(g_variant_new_variant(g_variant_new_variant(g_variant_new_uint32(1))));
  Value signed_number(g_variant_new_int32(1));
  Value text(g_variant_new_string("1"));
  Value wrapped_text(g_variant_new_variant(g_variant_new_string("dark")));
  EXPECT_EQ(portal_color_scheme_value(plain.variant), 1u);
  EXPECT_EQ(portal_color_scheme_value(wrapped.variant), 2u);
  EXPECT_EQ(portal_color_scheme_value(twice.variant), std::nullopt);
  EXPECT_EQ(portal_color_scheme_value(signed_number.variant), std::nullopt);
  EXPECT_EQ(portal_color_scheme_value(text.variant), std::nullopt);
  EXPECT_EQ(portal_color_scheme_value(wrapped_text.variant), std::nullopt);
}

// 1 always means dark and 2 light. 0 means follow the system only after the first read; on the
// first read, 0 changes nothing, like absent, 3 and 0xffffffff do.
TEST(ColorSchemeRules, ChangesOfEachValue) {
  const ThemeChange nothing;
  const ThemeChange follow_system{true, std::nullopt};
  const ThemeChange dark{true, Theme::Dark};
  const ThemeChange light{true, Theme::Light};
  const struct {
    std::optional<std::uint32_t> value;
    bool first_read;
    ThemeChange expected;
  } cases[] = {
      {std::nullopt, true, nothing}, {std::nullopt, false, nothing}, {1, true, dark},   {1, false, dark},
      {2, true, light},              {2, false, light},              {0, true, nothing}, {0, false, follow_system},
      {3, false, nothing},           {0xffffffff, true, nothing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(color_scheme_change(c.value, c.first_read), c.expected)
        << (c.value ? std::to_string(*c.value) : "none") << " first=" << c.first_read;
  }
}

}  // namespace
