#include "support/wpt_data.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace olto::test {
namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The UTF-16 code unit of a "\uXXXX" escape at text[i], or -1 when there is none.
long escape_at(const std::string& text, std::size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    if (!is_hex(text[k])) return -1;
  }
  return std::stol(text.substr(i + 2, 4), nullptr, 16);
}

// Some cases hold lone UTF-16 surrogates, which JSON readers refuse. The page API would
// receive them as U+FFFD (its strings are converted to Unicode scalar values), so they
// are read that way here.
std::string replace_lone_surrogates(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      i += 2;
      continue;
    }
    const long unit = escape_at(text, i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long next = escape_at(text, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 12;
      } else {
        out += "\\uFFFD";
        i += 6;
      }
      continue;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\uFFFD";
      i += 6;
      continue;
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

}  // namespace

std::string testdata_dir() { return std::string(OLTO_SOURCE_DIR) + "/tests/data"; }

nlohmann::json wpt_cases(const std::string& name) {
  const std::string path = testdata_dir() + "/wpt/" + name;
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return nlohmann::json::array();
  }
  std::ostringstream text;
  text << in.rdbuf();
  nlohmann::json all = nlohmann::json::parse(replace_lone_surrogates(text.str()), nullptr, false);
  if (all.is_discarded() || !all.is_array()) {
    ADD_FAILURE() << "cannot parse " << path;
    return nlohmann::json::array();
  }
  nlohmann::json cases = nlohmann::json::array();
  for (nlohmann::json& entry : all) {
    if (entry.is_object()) cases.push_back(std::move(entry));
  }
  return cases;
}

}  // namespace olto::test
