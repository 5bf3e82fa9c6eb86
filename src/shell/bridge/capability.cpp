/*
 * Turns capability documents into Capability values and decides which page commands a window and
 * page may call. capability_parse only checks document shape. CapabilitySet::add checks permission
 * names, parses remote URL patterns into Compiled entries and refuses duplicate identifiers.
 * allows maps a command to its allow and deny permission names, then scans every capability
 * covering the caller. A covering deny refuses outright; otherwise a direct grant or a
 * permission-set expansion allows. A mutex guards the capability list across calls.
 */
#include "shell/bridge/capability.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

#include "util/url.h"
#include "util/url_pattern.h"

namespace olto::shell {
namespace {

// Plugins whose permissions carry the "core:" namespace; every other plugin's permissions
// are namespaced by the plugin name alone ("shell:allow-open").
constexpr std::array<std::string_view, 3> kCorePlugins = {"window", "webview", "path"};

// Permission sets: a plugin's default grant, named "<namespace>:default". A set only
// grants; refusals are always named one by one.
struct PermissionSet {
  std::string_view name;
  std::string_view plugin;
  // Kept in underscore form; grants dashes them through command_permission.
  std::vector<std::string_view> words;  // the plugin's commands that the set grants
};
const std::vector<PermissionSet>& permission_sets() {
  static const std::vector<PermissionSet> sets = {
      {"notification:default", "notification",
       {"is_permission_granted", "request_permission", "notify", "register_action_types",
        "register_listener"}},
      {"core:path:default", "path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"}},
  };
  return sets;
}

// "toggle_maximize" becomes "toggle-maximize".
std::string dashed(std::string_view word) {
  std::string out(word);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

struct CommandParts {
  std::string name_space;  // "" for the program's own commands
  std::string word;        // "toggle_maximize"
};

// "greet" gives {"", "greet"}; "plugin:window|toggle_maximize" gives {"core:window:",
// "toggle_maximize"}; "plugin:shell|open" gives {"shell:", "open"}. Rejected: empty text, a plain
// name containing ':' or '|', and a plugin form without '|' or with an empty plugin or command.
std::optional<CommandParts> split_command(std::string_view command) {
  constexpr std::string_view kPlugin = "plugin:";
  if (command.empty()) return std::nullopt;
  if (!command.starts_with(kPlugin)) {
    if (command.find_first_of(":|") != std::string_view::npos) return std::nullopt;
    return CommandParts{"", std::string(command)};
  }
  std::string_view rest = command.substr(kPlugin.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
  std::string_view plugin = rest.substr(0, bar);
  std::string_view word = rest.substr(bar + 1);
  bool core = std::find(kCorePlugins.begin(), kCorePlugins.end(), plugin) != kCorePlugins.end();
  std::string name_space = core ? "core:" + std::string(plugin) + ":" : std::string(plugin) + ":";
  return CommandParts{std::move(name_space), std::string(word)};
}

// "plugin:path|join" with "allow" gives "core:path:allow-join"; "greet" gives "allow-greet".
// Unsplittable commands get no permission.
std::optional<std::string> prefixed_permission(std::string_view command, std::string_view verb) {
  auto parts = split_command(command);
  if (!parts) return std::nullopt;
  return parts->name_space + std::string(verb) + "-" + dashed(parts->word);
}

// Upper case and '_' are not allowed, so permission names must already be dashed.
bool is_word_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// "allow-x" / "deny-x", optionally after namespaces such as "core:window:".
bool is_plain_permission(std::string_view permission) {
  // Only the text after the last colon is checked; the namespace parts are not.
  // "core:window:allow-close" passes, while "allow-" and "allow-Close" fail.
  auto colon = permission.rfind(':');
  std::string_view name = colon == std::string_view::npos ? permission : permission.substr(colon + 1);
  std::string_view verb_rest;
  if (name.starts_with("allow-")) {
    verb_rest = name.substr(6);
  } else if (name.starts_with("deny-")) {
    verb_rest = name.substr(5);
  } else {
    return false;
  }
  return !verb_rest.empty() && std::all_of(verb_rest.begin(), verb_rest.end(), is_word_char);
}

// Exact name match only, by linear search.
const PermissionSet* find_set(std::string_view permission) {
  for (const auto& set : permission_sets()) {
    if (set.name == permission) return &set;
  }
  return nullptr;
}

// A non-list value or any non-text item fails the whole list; key only feeds the message.
Result<std::vector<std::string>> read_text_list(const nlohmann::json& value, std::string_view key) {
  std::vector<std::string> out;
  if (!value.is_array()) return make_error("capability `" + std::string(key) + "` must be a list of texts");
  for (const auto& item : value) {
    if (!item.is_string()) return make_error("capability `" + std::string(key) + "` must be a list of texts");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

std::optional<std::string> command_permission(std::string_view command) {
  return prefixed_permission(command, "allow");
}

std::optional<std::string> command_denial(std::string_view command) {
  return prefixed_permission(command, "deny");
}

// "*-b" against "a-b": the star is recorded and '-' fails against 'a', so the match resumes one
// character later, and '-' and 'b' then match. An empty pattern matches only an empty label; "*"
// matches every label.
bool label_pattern_matches(std::string_view pattern, std::string_view label) {
  // Glob with "*" only; iterative matching with one backtrack point is enough for "*".
  std::size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_asset_origin(std::string_view page_url) {
  auto url = url_parse(page_url);
  return url.ok() && url->scheme() == "olto" && url->hostname() == "localhost" && !url->port();
}

// identifier and permissions are required; description, webviews, local and remote.urls are
// optional and checked for type. Other keys are ignored. Permission names are judged later, by
// add.
Result<Capability> capability_parse(std::string_view json_text) {
  nlohmann::json doc = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return make_error("capability document is not valid JSON");
  if (!doc.is_object()) return make_error("capability document must be a JSON object");

  Capability capability;
  auto identifier = doc.find("identifier");
  if (identifier == doc.end() || !identifier->is_string()) {
    return make_error("capability needs a text `identifier`");
  }
  capability.identifier = identifier->get<std::string>();
  if (auto it = doc.find("description"); it != doc.end()) {
    if (!it->is_string()) return make_error("capability `description` must be a text");
    capability.description = it->get<std::string>();
  }
  if (auto it = doc.find("webviews"); it != doc.end()) {
    capability.webviews = OLTO_TRY(read_text_list(*it, "webviews"));
  }
  auto permissions = doc.find("permissions");
  if (permissions == doc.end()) return make_error("capability needs `permissions`");
  capability.permissions = OLTO_TRY(read_text_list(*permissions, "permissions"));
  if (auto it = doc.find("local"); it != doc.end()) {
    if (!it->is_boolean()) return make_error("capability `local` must be a boolean");
    capability.local = it->get<bool>();
  }
  if (auto it = doc.find("remote"); it != doc.end()) {
    if (!it->is_object()) return make_error("capability `remote` must be an object");
    // A remote object without urls leaves remote_urls as it was.
    if (auto urls = it->find("urls"); urls != it->end()) {
      capability.remote_urls = OLTO_TRY(read_text_list(*urls, "remote.urls"));
    }
  }
  return capability;
}

// Patterns are parsed once, in add, rather than on every request.
struct CapabilitySet::Compiled {
  Capability capability;
  std::vector<UrlPattern> remote;

  // An empty webviews list covers nothing. A local capability on a non-asset page can still be
  // covered by its remote patterns.
  bool covers(std::string_view window_label, std::string_view page_url) const {
    bool label_ok = std::any_of(capability.webviews.begin(), capability.webviews.end(),
                                [&](const std::string& p) { return label_pattern_matches(p, window_label); });
    if (!label_ok) return false;
    if (capability.local && is_asset_origin(page_url)) return true;
    if (remote.empty()) return false;
    auto url = url_parse(page_url);
    if (!url) return false;
    return std::any_of(remote.begin(), remote.end(), [&](const UrlPattern& p) { return p.matches(*url); });
  }

  bool names(std::string_view permission) const {
    return std::find(capability.permissions.begin(), capability.permissions.end(), permission) !=
           capability.permissions.end();
  }

  // A capability listing "core:path:default" grants "core:path:allow-join": each word of the set
  // is rebuilt as "plugin:path|join" and turned into its permission for comparison.
  bool grants(std::string_view allow_permission) const {
    if (names(allow_permission)) return true;
    for (const auto& entry : capability.permissions) {
      const PermissionSet* set = find_set(entry);
      if (!set) continue;
      for (auto word : set->words) {
        auto member = command_permission("plugin:" + std::string(set->plugin) + "|" + std::string(word));
        if (member && *member == allow_permission) return true;
      }
    }
    return false;
  }
};

CapabilitySet::CapabilitySet() = default;
CapabilitySet::~CapabilitySet() = default;

// Names and patterns are checked before the lock is taken, and any failure leaves the set
// unchanged.
Status CapabilitySet::add(Capability capability) {
  if (capability.identifier.empty()) return make_error("capability needs an identifier");
  for (const auto& permission : capability.permissions) {
    if (!is_plain_permission(permission) && !find_set(permission)) {
      return make_error("capability `" + capability.identifier + "` names the unknown permission `" +
                        permission + "`");
    }
  }
  auto compiled = std::make_unique<Compiled>();
  for (const auto& text : capability.remote_urls) {
    auto pattern = url_pattern_parse(text);
    if (!pattern) {
      return make_error("capability `" + capability.identifier + "` has a bad remote address `" + text +
                        "`: " + pattern.error());
    }
    compiled->remote.push_back(std::move(*pattern));
  }
  compiled->capability = std::move(capability);

  std::lock_guard lock(mutex_);
  // Identifiers are unique; a repeat is refused rather than replacing the earlier one.
  for (const auto& existing : capabilities_) {
    if (existing->capability.identifier == compiled->capability.identifier) {
      return make_error("capability `" + compiled->capability.identifier + "` is already present");
    }
  }
  capabilities_.push_back(std::move(compiled));
  return ok_status();
}

bool CapabilitySet::allows(std::string_view command, std::string_view window_label,
                           std::string_view page_url) const {
  auto allow = command_permission(command);
  auto deny = command_denial(command);
  // A command name that does not split is never allowed.
  if (!allow || !deny) return false;
  bool granted = false;
  std::lock_guard lock(mutex_);
  for (const auto& capability : capabilities_) {
    if (!capability->covers(window_label, page_url)) continue;
    // Returns at once, so a deny in any covering capability wins even when an earlier one granted.
    // If A grants "allow-greet" and B names "deny-greet" for the same window, the answer is false.
    if (capability->names(*deny)) return false;
    if (capability->grants(*allow)) granted = true;
  }
  return granted;
}

// Whether any capability applies to this window and page, whatever the command.
bool CapabilitySet::covers(std::string_view window_label, std::string_view page_url) const {
  std::lock_guard lock(mutex_);
  return std::any_of(capabilities_.begin(), capabilities_.end(),
                     [&](const auto& capability) { return capability->covers(window_label, page_url); });
}

}  // namespace olto::shell
