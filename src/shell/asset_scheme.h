#pragma once
// Internal: the "olto" scheme, which serves the packaged pages compiled in under
// "/olto/dist/".
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

namespace olto::shell::detail {

void register_asset_scheme(WebKitWebContext* context);

// The resource path for the path of an asset address ("/index.html" gives
// "/olto/dist/index.html"; "/" and "" give the index page), or nothing for a path that
// tries to leave the folder.
std::optional<std::string> asset_resource_path(std::string_view url_path);

}  // namespace olto::shell::detail
