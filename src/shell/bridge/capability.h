#pragma once
// Capabilities: which page commands the pages of which windows, on which origins, may send.
//
// A capability names windows by label pattern ("olto", "olto-*"), lists permission
// identifiers ("allow-set-zoom", "core:window:allow-close", "notification:default") and
// says which pages it covers: the application's own pages on the asset origin (local)
// and/or pages whose address matches one of its remote origin patterns. A command runs
// only when a capability that covers the calling page grants its permission and none
// denies it.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace olto::shell {

struct Capability {
  std::string identifier;
  std::string description;
  std::vector<std::string> webviews;     // window label patterns; "*" matches any run of characters
  std::vector<std::string> permissions;  // permission identifiers or permission sets
  bool local = true;                     // covers pages on the asset origin
  std::vector<std::string> remote_urls;  // origin patterns such as "https://example.com/*"
};

// Reads a capability document (JSON object with `identifier`, `description`, `webviews`,
// `permissions`, optional `local` (default true) and `remote.urls`). Other members, such
// as `$schema`, are ignored.
Result<Capability> capability_parse(std::string_view json_text);

// The permission a command needs: "set_zoom" -> "allow-set-zoom",
// "plugin:window|toggle_maximize" -> "core:window:allow-toggle-maximize",
// "plugin:shell|open" -> "shell:allow-open". Absent for a malformed name.
std::optional<std::string> command_permission(std::string_view command);
// Its refusing twin: "deny-set-zoom", "core:window:deny-close", ...
std::optional<std::string> command_denial(std::string_view command);

// Whether a window label matches a label pattern.
bool label_pattern_matches(std::string_view pattern, std::string_view label);

// Whether an address is on the shell's asset origin "olto://localhost".
bool is_asset_origin(std::string_view page_url);

// The capabilities of one application. Thread-safe.
class CapabilitySet {
 public:
  CapabilitySet();
  ~CapabilitySet();
  CapabilitySet(const CapabilitySet&) = delete;
  CapabilitySet& operator=(const CapabilitySet&) = delete;

  // Refuses a capability without identifier, with an identifier already present, with an
  // unknown permission or a remote pattern that does not parse.
  Status add(Capability capability);

  // Whether `command`, sent by the page at `page_url` in the window labelled
  // `window_label`, may run.
  bool allows(std::string_view command, std::string_view window_label,
              std::string_view page_url) const;
  // Whether any capability covers the page at `page_url` in the window `window_label`:
  // whether it is one of the application's own pages there.
  bool covers(std::string_view window_label, std::string_view page_url) const;

 private:
  struct Compiled;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Compiled>> capabilities_;
};

}  // namespace olto::shell
