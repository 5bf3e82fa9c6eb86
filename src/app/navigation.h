#pragma once
// History and home navigation of a window, for the page's navigate command.
#include <optional>
#include <string>

#include "app/config.h"
#include "shell/window.h"
#include "util/result.h"

namespace olto {

enum class HistoryDirection { Back, Forward };

// reload, back, forward or home in the window; errors of the webview are written to
// standard error and never fail the command. Any other action (case counts) is the error
// "Unknown webview_navigate action '{}' (expected reload|back|forward|home)".
Status webview_navigate(const shell::WebviewWindow& window, const std::string& action);

// Steps the webview's own history; if the native view cannot be reached, asks the page's
// history instead. Reports nothing to the caller.
void step_webview_history(const shell::WebviewWindow& window, HistoryDirection direction);

// The configured home of a window record: a "web" address as it is, a "local" one on the
// shell's asset origin. Nothing for another kind or an address that does not parse.
std::optional<std::string> home_address(const WindowConfig& record);

}  // namespace olto
