#pragma once
// The web-platform conformance data (URL, IDNA, URL Pattern) of the shared test data
// folder, read at test time.
#include <nlohmann/json.hpp>

#include <string>

namespace olto::testing {

// OLTO_TESTDATA_DIR, else the shared folder beside the source tree.
std::string testdata_dir();

// The test cases of wpt/<name>: its objects, without the comment strings between them.
// A file that cannot be read or parsed is a test failure and gives no cases.
nlohmann::json wpt_cases(const std::string& name);

}  // namespace olto::testing
