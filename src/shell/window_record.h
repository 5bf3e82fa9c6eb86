#pragma once
// Internal: what the shell keeps for one open window. Touched on the main thread only,
// except the label, which never changes.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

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
  PageCloseGate page_close_gate;
  NavigationHandler navigation_handler;
  MainFrameNavigationHandler main_frame_navigation_handler;

  AnotherSiteTest another_site_test;
  WebProcessEndHandler web_process_end_handler;

  std::string committed_url;  // the main frame's page
  // The session history's entry of that page, to come back to when a refused load replaced
  // it all the same.
  std::shared_ptr<WebKitBackForwardListItem> committed_item;
  std::string program_load_url;  // what the program itself last asked the view to load
  // How the main frame's load under way came about: what its redirects are judged by.
  MainFrameNavigation main_load;
  // The main frame's load that the guard refused last: a commit or failure of it is undone
  // or kept quiet.
  std::string refused_load;
  // The main frame's load under way has had an answer from the network (a page restored
  // from the engine's page cache has none).
  bool main_response_seen = false;
  // The engine's page cache is on, so that a page that a refused load replaces all the same
  // can come back as it was.
  bool keeping_page = false;
  // A frame of the main frame's page loaded a page of another site. Kept for the page's
  // whole life: no number of other loads clears it.
  bool frame_of_another_site = false;

  // Last reported geometry, so that Resized and Moved fire only on change.
  int width = -1, height = -1, x = -1, y = -1;
};

}  // namespace olto::shell::detail
