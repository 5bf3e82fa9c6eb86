/*
 * Turns a WindowStateMap into a JSON object keyed by window label, and back. Each record is an
 * object with four integer fields and four boolean fields. Reading is all or nothing: a non-object
 * document or record, or any missing, mistyped or out-of-range field, fails the whole map. The
 * message names the window and the field.
 */
#include "shell/window_state/window_state_record.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace olto::shell {
namespace {

using nlohmann::json;

// A float such as 10.0 fails is_number_integer and is refused.
Result<std::int32_t> read_int(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) {
    return make_error(std::string("field `") + key + "` is not an integer");
  }
  // Checked as 64-bit first: a silent narrowing would restore a window somewhere else.
  const auto value = it->get<std::int64_t>();
  // For example, 3000000000 is above 2147483647 and is refused rather than wrapped to a negative
  // coordinate.
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return make_error(std::string("field `") + key + "` is out of range");
  }
  return static_cast<std::int32_t>(value);
}

Result<bool> read_bool(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) {
    return make_error(std::string("field `") + key + "` is not a boolean");
  }
  return it->get<bool>();
}

// All eight fields are required, and the first one that fails ends the read; keys other than these
// eight are never looked up, so they are ignored.
Result<WindowStateRecord> read_record(const json& object) {
  if (!object.is_object()) return make_error("a window record is not an object");
  WindowStateRecord record;
  for (auto [key, field] : {std::pair{"width", &record.width}, std::pair{"height", &record.height},
                            std::pair{"x", &record.x}, std::pair{"y", &record.y}}) {
    *field = OLTO_TRY(read_int(object, key));
  }
  for (auto [key, field] :
       {std::pair{"maximized", &record.maximized}, std::pair{"visible", &record.visible},
        std::pair{"decorated", &record.decorated}, std::pair{"fullscreen", &record.fullscreen}}) {
    *field = OLTO_TRY(read_bool(object, key));
  }
  return record;
}

}  // namespace

// The defaulted == compares all eight fields. A record with zero size and position, not maximized,
// visible, decorated and not fullscreen counts as empty.
bool is_empty_record(const WindowStateRecord& record) { return record == WindowStateRecord{}; }

std::string window_states_to_json(const WindowStateMap& states) {
  json document = json::object();
  for (const auto& [label, r] : states) {
    // nlohmann's default object keeps its keys sorted, so the fields and labels come out in
    // alphabetical order.
    document[label] = {{"width", r.width},         {"height", r.height},
                       {"x", r.x},                 {"y", r.y},
                       {"maximized", r.maximized}, {"visible", r.visible},
                       {"decorated", r.decorated}, {"fullscreen", r.fullscreen}};
  }
  // Labels come from our own code, but a replacement character beats an exception here.
  return document.dump(2, ' ', false, json::error_handler_t::replace);
}

Result<WindowStateMap> window_states_from_json(const std::string& text) {
  json document;
  try {
    // Text that is not JSON throws; the library's message becomes the error instead.
    document = json::parse(text);
  } catch (const json::exception& e) {
    return make_error(e.what());
  }
  if (!document.is_object()) return make_error("the document is not an object");
  WindowStateMap states;
  for (const auto& [label, object] : document.items()) {
    auto record = read_record(object);
    // One bad record refuses the whole document, so the loader logs the problem and starts with no
    // records at all.
    if (!record) return make_error("window `" + label + "`: " + record.error());
    states.emplace(label, *record);
  }
  return states;
}

}  // namespace olto::shell
