#pragma once
// The web-platform conformance data (URL, IDNA, URL Pattern) kept in tests/data, read at
// test time.
#include <nlohmann/json.hpp>

#include <string>

namespace olto::test {

// tests/data of the source tree.
std::string testdata_dir();

// The test cases of wpt/<name>: its objects, without the comment strings between them.
// A file that cannot be read or parsed is a test failure and gives no cases.
nlohmann::json wpt_cases(const std::string& name);

}  // namespace olto::test
