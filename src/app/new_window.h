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

// A page-requested window follows its page's title; a blank title never replaces the one
// it has.
void on_popup_title_changed(const shell::WebviewWindow& window, const std::string& title);

// Natively every navigation may proceed: which links stay in the app is the page's choice.
bool allow_navigation(const shell::WebviewWindow& window, const std::string& url);

}  // namespace olto
