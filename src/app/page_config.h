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

}  // namespace olto
