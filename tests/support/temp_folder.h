#pragma once
// A new, empty folder under the system's temporary folder for one test, removed with all it
// holds when the object goes, also where the test took permissions away.
#include <filesystem>
#include <string>

namespace olto::test {

class TempFolder {
 public:
  // The folder's name is `prefix` followed by six random characters.
  explicit TempFolder(const std::string& prefix = "olto-");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace olto::test
