/*
 * Produces real X input for tests: it asks the page where an element is, turns that point into
 * screen coordinates, and gives xdotool a window focus followed by a move and a click.
 * click_element runs centre_script through run_in_page, maps the viewport point through GTK from
 * the webview to its toplevel, and adds the toplevel's screen origin. click_widget takes the same
 * path starting from a widget's allocation. Both focus the window with xdotool in a separate run
 * before clicking.
 */
#include "support/pointer_clicks.h"

#include <cmath>

#include "support/page_eval.h"
#include "support/x11_window.h"
#include "support/xdotool.h"

namespace olto::test {
namespace {

// The element's centre in the main frame's viewport, or null when there is no such element.
std::string centre_script(const std::string& selector, const std::string& frame) {
  using nlohmann::json;
  // Selectors are embedded as JSON string literals, which are also valid JavaScript strings, so
  // quotes inside a selector stay inside the literal.
  if (frame.empty()) {
    return "const e = document.querySelector(" + json(selector).dump() +
           "); if (!e) return null; const r = e.getBoundingClientRect();"
           "return [r.left + r.width / 2, r.top + r.height / 2];";
  }
  // Inside a frame the element's rect is relative to the frame's viewport, so the frame element's
  // rect and border are added: a frame at left 100 with a 2 px border and an element at left 10,
  // width 20 gives 100 + 2 + 10 + 10 = 122. A missing frame, or one with no contentDocument, gives
  // null.
  return "const f = document.querySelector(" + json(frame).dump() +
         "); const d = f && f.contentDocument; const e = d && d.querySelector(" + json(selector).dump() +
         "); if (!e) return null; const o = f.getBoundingClientRect(); const r = e.getBoundingClientRect();"
         "return [o.left + f.clientLeft + r.left + r.width / 2, o.top + f.clientTop + r.top + r.height / 2];";
}

}  // namespace

Status click_element(GtkWidget* toplevel, WebKitWebView* view, const std::string& selector, MouseButton button,
                     const ClickOptions& options) {
  if (!wait_until([&] { return gtk_widget_get_mapped(toplevel); })) return make_error("window never mapped");
  auto centre = run_in_page(view, centre_script(selector, options.frame));
  if (!centre) return make_error("page: " + centre.error());
  // The script answers null rather than an array when the selector or the frame finds nothing.
  if (!centre->is_array()) return make_error("no element matches " + selector);
  int x = 0, y = 0;
  // The viewport point is rounded to whole pixels, then mapped from the webview's coordinate space
  // to the toplevel's.
  if (!gtk_widget_translate_coordinates(GTK_WIDGET(view), toplevel, static_cast<int>(std::lround((*centre)[0].get<double>())),
                                        static_cast<int>(std::lround((*centre)[1].get<double>())), &x, &y)) {
    return make_error("the webview is not inside the window");
  }
  int origin_x = 0, origin_y = 0;
  // The toplevel's screen position; mousemove takes screen coordinates, so it is added to the
  // window-relative point.
  gdk_window_get_origin(gtk_widget_get_window(toplevel), &origin_x, &origin_y);
  auto focused = run_xdotool({"windowfocus", "--sync", std::to_string(x11_window_id(toplevel))});
  if (!focused) return focused;
  // No "--sync" on the move: it waits for the pointer to move, which never happens when it
  // is already there (a second click on the same spot). The X server takes the move and
  // the click in order anyway.
  std::vector<std::string> args;
  // Keys go down before the move and up after the click, all within one xdotool run, so they
  // surround the click.
  for (const auto& key : options.held_keys) args.insert(args.end(), {"keydown", key});
  args.insert(args.end(), {"mousemove", std::to_string(origin_x + x), std::to_string(origin_y + y), "click",
                           std::to_string(static_cast<int>(button))});
  for (const auto& key : options.held_keys) args.insert(args.end(), {"keyup", key});
  return run_xdotool(args);
}

Status click_widget(GtkWidget* widget) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  // The widget and its window must both be mapped before its allocation and the window's origin
  // can be used.
  if (!wait_until([&] { return gtk_widget_get_mapped(widget) && gtk_widget_get_mapped(toplevel); })) {
    return make_error("widget never mapped");
  }
  GtkAllocation area;
  gtk_widget_get_allocation(widget, &area);
  int x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(widget, toplevel, area.width / 2, area.height / 2, &x, &y)) {
    return make_error("the widget is not inside its window");
  }
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(toplevel), &origin_x, &origin_y);
  auto focused = run_xdotool({"windowfocus", "--sync", std::to_string(x11_window_id(toplevel))});
  if (!focused) return focused;
  // Here the move uses --sync, so xdotool waits for the pointer to arrive before it clicks.
  return run_xdotool({"mousemove", "--sync", std::to_string(origin_x + x), std::to_string(origin_y + y), "click", "1"});
}

}  // namespace olto::test
