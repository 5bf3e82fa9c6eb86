#pragma once
// Windows that pages ask for (window.open, links with a target): the webview's new-window
// handler builds a page-requested window "olto-popup-<n>" or refuses, without looking at
// the page. Which clicks become such requests is the page scripts' decision.
#include <memory>
#include <string>

#include "app/config.h"
#include "app/shell_config.h"
#include "shell/app.h"
#include "shell/webview_builder.h"
#include "util/url.h"

namespace olto {

// Whether a page's request is taken: the window record allows new windows, the page named
// a size, or it asks for a blank window ("about:blank", any query or fragment).
bool takes_new_window_request(bool new_window_allowed, const Url& requested, bool has_size);

// The handler `on_new_window_request` with copies of both configurations; the `new_window`
// switch comes from the first window record.
shell::NewWindowHandler new_window_handler(const shell::App& app, const OltoConfig& config,
                                           const ShellConfig& shell_config);

// The first look at a page's request, as the page makes it: refused at once (the page gets
// null) when no size could make it taken (a link or form asking with `new_window` off), or
// when it follows no click and the unclicked-window limit is reached.
shell::NewWindowGate new_window_gate(const shell::App& app, const OltoConfig& config);

// A page-requested window follows its page's title; a blank title never replaces the one
// it has.
void on_popup_title_changed(const shell::WebviewWindow& window, const std::string& title);

// Natively every navigation may proceed: which links stay in the app is the page's choice.
bool allow_navigation(const shell::WebviewWindow& window, const std::string& url);

// Guards the main frame of the main and extra windows: while a page of another site is open
// in a window that the window's pages opened (directly or down a chain), or in a frame of
// such a window's page or of the window's own page, its scripts can send this window
// anywhere (window.opener.location, a form aimed at its name, top.location from a frame
// once clicked, a frame's history.back()). A load then goes to a page of another site only
// when the engine counts it as a person's action and the person's latest press, made in this
// window, pays for it; anything else is refused with one line. The program's own loads,
// loads of the page shown, the main frame's own server redirects and every page of the
// app's site go on.
shell::MainFrameNavigationHandler main_frame_navigation_guard(const OltoConfig& config);

// Whether `url` is anything but a page of the app's site of the first window record (see
// is_app_site_page): what the shell holds against a page when one of its frames loads it.
shell::AnotherSiteTest another_site_test(const OltoConfig& config);

}  // namespace olto
