/*
 * Opens libcurl at run time and fills a table of its entry points, looking each one up by name.
 * The first call does the loading, and its outcome, whether a table or an error, is kept for the
 * life of the process, so a failure is never retried.
 */
#include "app/download/curl_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <type_traits>

#include "util/log.h"

namespace olto::http_detail {
namespace {

// The soname of libcurl 7.x and 8.x, whose interface is the same.
constexpr const char* kLibraryName = "libcurl.so.4";

Result<const CurlLibrary*> open_library() {
  // RTLD_NOW resolves every symbol while loading, so a broken library fails here rather than at a
  // later call; RTLD_LOCAL keeps its symbols out of the global namespace.
  void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    // dlerror can return null, and then the library name alone is reported.
    return make_error(std::string("cannot load libcurl: ") + (why ? why : kLibraryName));
  }
  std::string missing;
  // Casts dlsym's untyped pointer to the member's own function-pointer type; only the first name
  // not found is kept for the message.
  auto find = [&](auto& entry, const char* name) {
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(handle, name));
    if (!entry && missing.empty()) missing = name;
  };
  // Held for the process: unloading would invalidate the pool's handles.
  auto* library = new CurlLibrary{};
  find(library->global_init, "curl_global_init");
  find(library->easy_init, "curl_easy_init");
  find(library->easy_cleanup, "curl_easy_cleanup");
  find(library->easy_setopt, "curl_easy_setopt");
  find(library->easy_getinfo, "curl_easy_getinfo");
  find(library->easy_nextheader, "curl_easy_nextheader");
  find(library->easy_pause, "curl_easy_pause");
  find(library->easy_strerror, "curl_easy_strerror");
  find(library->multi_init, "curl_multi_init");
  find(library->multi_setopt, "curl_multi_setopt");
  find(library->multi_add_handle, "curl_multi_add_handle");
  find(library->multi_remove_handle, "curl_multi_remove_handle");
  find(library->multi_assign, "curl_multi_assign");
  find(library->multi_socket_action, "curl_multi_socket_action");
  find(library->multi_info_read, "curl_multi_info_read");
  find(library->share_init, "curl_share_init");
  find(library->share_setopt, "curl_share_setopt");
  find(library->share_strerror, "curl_share_strerror");
  find(library->slist_append, "curl_slist_append");
  find(library->slist_free_all, "curl_slist_free_all");
  if (!missing.empty()) {
    delete library;
    return make_error("the libcurl found lacks " + missing);
  }
  return static_cast<const CurlLibrary*>(library);
}

// Never destroyed: the download thread may still call libcurl while the process exits.
const Result<const CurlLibrary*>& loaded() {
  // A static local is initialised once even when several threads call at the same time, so the
  // library is opened only once.
  static const auto* library = new Result<const CurlLibrary*>(open_library());
  return *library;
}

}  // namespace

Result<const CurlLibrary*> curl_library() { return loaded(); }

const CurlLibrary& curl() {
  const auto& library = loaded();
  // Only reached if curl_library() was never checked first, because a failed load stays failed.
  if (!library) {
    log_line("libcurl was used before it was loaded: " + library.error());
    std::abort();
  }
  return **library;
}

}  // namespace olto::http_detail
