#pragma once
// The page's copy of the window record: every page and frame gets `window.oltoConfig`, the
// first window record as JSON, assigned by a document-start script.
#include <nlohmann/json.hpp>

#include <string>

#include "app/config.h"

namespace olto {

// The record as a JSON object of its 32 members, `title` null when absent.
nlohmann::json serialize_window_config(const WindowConfig& window);

// "window.oltoConfig = {...}": compact JSON, members in byte order of their names,
// `site_styles` always true, and `page_popup` true only in windows a page asked for (absent
// elsewhere). No semicolon, no line end.
std::string page_config_script(const WindowConfig& first_window, bool page_popup);

// The engine runs every document of a page-requested window with its opener's page scripts,
// not with those built for the window. This script, run right after the configuration
// script, gives a document whose top-level window was opened by a page the page-requested
// configuration. (A page that opened its window with "noopener" leaves no opener behind;
// such a window keeps the opener's configuration.)
std::string opened_page_config_script(const WindowConfig& first_window);

}  // namespace olto
