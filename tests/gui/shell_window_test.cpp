// Windows by label on a real display: labelled windows on loopback pages, page-load
// events, and the webview operations.
#include <gtest/gtest.h>

#include "shell/webview.h"
#include "shell/window.h"
#include "support/shell_fixture.h"

namespace olto::test {
namespace {

using namespace olto::shell;

// Uses the shared shell fixture as it is; the tests rely on its loopback server_, app() and
// open_window.
class WindowTest : public ShellTest {};

TEST_F(WindowTest, LabelledWindowsOpenOnTheirPagesAndAreFoundByLabel) {
  server_.add_page("/a", "<title>A</title><p>first</p>");
  server_.add_page("/b", "<title>B</title><p>second</p>");
  auto a = open_window(window_builder("olto", server_.url("/a")));
  auto b = open_window(window_builder("olto-1", server_.url("/b")));

  // Lookup is by exact label: "olto-1" is found, and the unused "olto-2" gives an empty optional.
  auto found = app_get_webview_window(app(), "olto-1");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->label(), "olto-1");
  // The found handle compares equal to the one open_window returned for the same window.
  EXPECT_TRUE(*found == b);
  EXPECT_FALSE(app_get_webview_window(app(), "olto-2").has_value());

  std::vector<std::string> labels;
  for (auto& window : app_webview_windows(app())) labels.push_back(window.label());
  // Windows are listed in the order they were opened.
  EXPECT_EQ(labels, (std::vector<std::string>{"olto", "olto-1"}));

  EXPECT_EQ(*webview_url(a), server_.url("/a"));
  EXPECT_EQ(*eval_json(b, "document.title"), "\"B\"");
}

TEST_F(WindowTest, ASecondWindowWithALabelInUseIsRefused) {
  server_.add_page("/", "<p>x</p>");
  open_window(window_builder("olto", server_.url("/")));
  auto again = webview_window_builder_build(window_builder("olto", server_.url("/")));
  ASSERT_FALSE(again.ok());
  // The refusal's error text names the label that is already in use.
  EXPECT_NE(again.error().find("olto"), std::string::npos);
}

TEST_F(WindowTest, PageLoadEventsArriveStartedThenFinishedWithTheAddress) {
  std::vector<std::pair<PageLoadKind, std::string>> events;
  auto builder = app_builder_new();
  app_builder_set_page_load_handler(builder, [&](const WebviewWindow& window, const PageLoadEvent& event) {
    // Only loads of the "main" window are kept, so events from any other view cannot change the
    // count.
    if (window.label() == "main") events.emplace_back(event.kind, event.url);
  });
  build_app(std::move(builder));
  server_.add_page("/one", "<p>one</p>");
  server_.add_page("/two", "<p>two</p>");
  auto window = open_window(window_builder("main", server_.url("/one")));
  // The first page's two events must be in before the second load starts, so the expected four
  // come in a fixed order.
  ASSERT_TRUE(pump_until([&] { return events.size() >= 2; }));
  ASSERT_TRUE(webview_load_url(window, server_.url("/two")).ok());
  ASSERT_TRUE(pump_until([&] { return events.size() >= 4; }));

  using E = std::pair<PageLoadKind, std::string>;
  EXPECT_EQ(events, (std::vector<E>{{PageLoadKind::Started, server_.url("/one")},
                                    {PageLoadKind::Finished, server_.url("/one")},
                                    {PageLoadKind::Started, server_.url("/two")},
                                    {PageLoadKind::Finished, server_.url("/two")}}));
}

TEST_F(WindowTest, AHiddenWindowsPageLaysOutAtTheWindowsSizeFromTheStart) {
  // Laid out at no size first, the page would lay out again when shown and show a blank
  // first frame meanwhile.
  server_.add_page("/", "<script>document.addEventListener('DOMContentLoaded', () => {"
                        "  window.seen = [innerWidth, innerHeight, document.visibilityState]; });</script><p>x</p>");
  auto builder = window_builder("olto", server_.url("/"));
  // The window is built hidden, so the page loads before anything is shown.
  builder.visible = false;
  auto window = open_window(std::move(builder));
  // The page records its viewport and visibility at DOMContentLoaded. A non-zero size here
  // together with "hidden" shows that the hidden page already had the window's size.
  EXPECT_EQ(*eval_json(window, "window.seen"), "[640,480,\"hidden\"]");
  EXPECT_FALSE(*window_is_visible(window));
}

}  // namespace
}  // namespace olto::test
