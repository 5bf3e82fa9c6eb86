#pragma once
// The page's theme command: the web application switched itself to dark or light, and
// every window follows.
#include <string>

#include "shell/app.h"

namespace olto {

// "dark" (exactly) makes every open window dark; any other text makes them light. A window
// that cannot take it is passed over. Any thread: the change is handed to the main loop.
void update_theme_mode(const shell::App& app, const std::string& mode);

}  // namespace olto
