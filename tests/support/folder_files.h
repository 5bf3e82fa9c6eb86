#pragma once
// What a test's download folder holds: every file's name and whole content.
#include <filesystem>
#include <map>
#include <string>

namespace olto::test {

// A file that the program renames or removes between the listing and the read is left out,
// as the next listing shows it gone: it is never taken for an empty file.
std::map<std::string, std::string> files_in(const std::filesystem::path& folder);

}  // namespace olto::test
