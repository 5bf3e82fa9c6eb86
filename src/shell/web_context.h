#pragma once
// Internal: the engine contexts that hold web data. Main thread only.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>

#include "util/result.h"

namespace olto::shell::detail {

// One context per data directory, shared by every window that names the same directory; one
// in-memory context shared by private windows; the engine's default context otherwise.
// Every context serves the asset scheme.
Result<WebKitWebContext*> web_context_for(const std::optional<std::filesystem::path>& directory, bool incognito);

// The engine's proxy address for a configured proxy URL: http and socks5 proxies are taken
// as they are; any other scheme, or no host, is an error.
Result<std::string> engine_proxy_uri(const std::string& proxy_url);

// Has the program's engine extension (shell/web_process) run `script` in every frame's window
// of the context's pages, as the engine makes the window. The first script given to a
// context is the one it keeps: the engine hands it to each web process as it starts.
void set_frame_window_script(WebKitWebContext* context, const std::string& script);

// Sends the context's traffic through `proxy_uri` (from engine_proxy_uri).
void set_context_proxy(WebKitWebContext* context, const std::string& proxy_uri);

}  // namespace olto::shell::detail
