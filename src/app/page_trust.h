#pragma once
// What a page may do beyond its own document, in one place: which windows it opens without
// a person's press, that it never closes the person's own windows, where the main and extra
// windows may be sent while a page of another site is near them (by which page started the
// load), what a frame or window of another site may download, and that frames of another
// site show no dialogs (nor a server's password prompt). The facts these rules stand on
// (where a person's press landed, how a load or a download came about, which page started
// it) are the shell's (shell/real_presses.h, shell/webview_builder.h); a frame's links spend
// their press in the shell's open command.
#include "app/config.h"
#include "shell/app.h"
#include "shell/webview_builder.h"

namespace olto {

// The first look at a page's request, as the page makes it: refused at once (the page gets
// null) when no size could make it taken (a link or form asking with `new_window` off).
// Otherwise who asked decides, as the request's referrer names it. A page of the app's site
// (or the window's page where the engine names none) gets a window for a press on the window,
// or else one within the unclicked-window limit. A page of another site (a frame's, a popup's
// own page's) gets one for each press it had itself, and none without: the press must have
// landed on that page (in that frame, or on the popup's own page). A link or form of a frame
// of another site opens nothing. While a page of another site is near, a request whose asker
// the engine does not tell opens nothing when it is a link or a web address; a window without
// a request of its own (about:blank, javascript:, data:, blob:) then needs a press that landed
// on the window's own page, and the unclicked-window limit never pays for it. A refusal for
// want of a press writes one line.
//
// A frame of another site never holds a window it opened, nor opens a blank one (see
// frame_window_script): the first page of such a window would be of a site the engine never
// showed in a window of that web process, and the engine ends the process (the app's page
// with it) at the first cookie read or load of that page.
shell::NewWindowGate new_window_gate(const shell::App& app, const OltoConfig& config,
                                     const shell::AnotherSiteTest& foreign);

// Guards the main frame of the main and extra windows. While a page of another site is open
// in a window that the window's pages opened (directly or down a chain), or in a frame of
// such a window's page or of the window's own page, its scripts can send this window
// anywhere (window.opener.location, a form aimed at its name, top.location from a frame that
// a person pressed, a frame's handler run inside a press on the app, a frame's
// history.back()). A load of another site then goes on only when the page that started it
// is the window's own page or a page of the app's site, as the request's referrer names it,
// or when it is a redirect of such a load; a load whose starter is another page or cannot be
// told (no referrer, a step back or forward, an about: page) is refused with one line,
// whatever the person pressed and whenever. The program's own loads, a reload of the page
// shown and every page of the app's site go on.
shell::MainFrameNavigationHandler main_frame_navigation_guard(const shell::AnotherSiteTest& foreign);

// Guards the downloads that the engine makes in every window. One started by a page of the
// app's site (the window's page, a frame, a blob: it made) goes on as ever. One that a page
// of another site started (a frame's, a popup's own page's) needs a press the person made
// where that page was, one file per press: in that frame, or on the popup's own page. One
// whose starter the engine does not tell (a data: address, a page or link that sends no
// referrer) counts as the window's page's own while nothing of another site is near the
// window, and is refused otherwise. A refusal writes one line.
shell::DownloadGate download_gate(const shell::AnotherSiteTest& foreign);

// Lets the engine ask the person to sign in to a server (HTTP authentication) only for the
// window's own page or load, the app's site, or the configured proxy: a frame of another
// site would otherwise put up a password prompt over the app, in its own words. A refusal
// answers the prompt as cancelled and writes one line.
shell::SignInPromptGate sign_in_prompt_gate(const shell::AnotherSiteTest& foreign);

// Keeps the main and extra windows open when their page calls window.close(): those windows
// are the person's, closed by the close button, the shortcuts, the tray or the app's own
// close command, never by a page (a page restored as the only entry of the window's history
// would otherwise end the program at every start). A refusal writes one line, and leaves the
// page's window.closed false (the shell hands such a page's close() to the gate rather than
// the engine). Page-requested windows have no such gate: their page closes its own window as
// ever.
shell::PageCloseGate page_close_guard();

// What every frame's window runs as the engine makes it (src/inject/foreign_frames.js): in a
// frame of another origin than its window's page, alert, confirm and prompt answer as
// dismissed, printing does nothing, no "leave this page?" question is asked, and window.open
// opens only a web address, in a window without a name, and gives null; every other window
// shows its dialogs for itself alone, never for another window that calls them. Empty (with
// a line) when the build lacks it.
std::string frame_window_script();

// Whether `url` is anything but a page of the app's site of the first window record (see
// is_app_site_page), judged by its origin: what the shell holds against a page when one of
// its frames loads it, and what the guards above are built on (`foreign`; none without a
// window record, and then no guard either).
shell::AnotherSiteTest another_site_test(const OltoConfig& config);

}  // namespace olto
