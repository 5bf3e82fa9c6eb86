// Whatever name a page asks for, the file lands directly in the download folder, under a
// name that fits with the files beside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/download_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view requested(reinterpret_cast<const char*>(data), size);
  std::string name = olto::sanitize_download_name(requested);
  if (name.empty() || name == "." || name == "..") std::abort();
  // Room for a "-N" and the files a download makes beside it.
  if (name.size() + olto::kDownloadNameGrowth > olto::kFileNameMax) std::abort();
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '/' || byte < 0x20 || byte == 0x7F) std::abort();
  }
  std::string path = olto::join_download_path("/downloads", name);
  if (path.rfind('/') != std::string_view("/downloads").size()) std::abort();
  return 0;
}
