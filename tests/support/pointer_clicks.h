#pragma once
// Real mouse clicks into a page on the test's private display (xdotool): the engine takes
// them for the user's own, so they open context menus and fire trusted clicks.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "util/result.h"

namespace olto::test {

enum class MouseButton { left = 1, middle = 2, right = 3 };

struct ClickOptions {
  // Keys held down during the click, as xdotool names them ("ctrl").
  std::vector<std::string> held_keys;
  // A same-origin frame of the main frame (selector of its element) that holds the element.
  std::string frame;
};

// Clicks at the centre of the first element that `selector` finds in the page's main frame,
// or in the frame that `options.frame` names (viewport coordinates at zoom 1). `toplevel` is
// the realized window holding `view`.
Status click_element(GtkWidget* toplevel, WebKitWebView* view, const std::string& selector, MouseButton button,
                     const ClickOptions& options = {});

// A left click at the centre of a shown GTK widget (a dialog's button, say).
Status click_widget(GtkWidget* widget);

}  // namespace olto::test
