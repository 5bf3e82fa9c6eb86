#pragma once
// The desktop's default handler for the given address schemes, replaced by a script that
// only writes down what it was given, one address a line. Set it up before GIO first looks.
#include <filesystem>
#include <string>
#include <vector>

namespace olto::test {

// Installs the stand-in in the test's private home and gives the file it writes to.
std::filesystem::path install_recording_opener(const std::vector<std::string>& schemes);

}  // namespace olto::test
