#pragma once
// What a test's download folder holds: every file's name and whole content.
#include <filesystem>
#include <map>
#include <string>

namespace olto::test {

std::map<std::string, std::string> files_in(const std::filesystem::path& folder);

}  // namespace olto::test
