#pragma once
// Internal: what the shell keeps for one open window. Touched on the main thread only,
// except the label, which never changes.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "shell/webview_builder.h"

namespace olto::shell::detail {

struct AppCore;

struct WindowRecord {
  std::string label;
  std::weak_ptr<AppCore> app;
  GtkWindow* window = nullptr;  // owned by GTK (toplevels keep themselves alive)
  WebKitWebView* view = nullptr;  // owned by the window
  WebKitUserContentManager* content = nullptr;  // owned by the view

  NewWindowHandler new_window_handler;
  NewWindowGate new_window_gate;
  TitleHandler title_handler;
  DownloadHandler download_handler;
  DownloadGate download_gate;
  SignInPromptGate sign_in_prompt_gate;
  NavigationHandler navigation_handler;
  MainFrameNavigationHandler main_frame_navigation_handler;

  AnotherSiteTest another_site_test;

  // The latest navigations the engine let through, newest last: how each came about, for
  // the main frame's load that follows one of them (the engine asks the same for frames).
  std::deque<MainFrameNavigation> recent_navigations;
  std::string committed_url;  // the main frame's page
  std::string program_load_url;  // what the program itself last asked the view to load
  // Where the engine said the main frame's load under way was redirected to, if it was.
  std::string main_load_redirected_to;
  // A frame of the main frame's page loaded a page of another site. Kept for the page's
  // whole life: no number of other loads clears it.
  bool frame_of_another_site = false;

  // Last reported geometry, so that Resized and Moved fire only on change.
  int width = -1, height = -1, x = -1, y = -1;
};

}  // namespace olto::shell::detail
