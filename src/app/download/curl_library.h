#pragma once
// libcurl, opened when the first HTTP download starts instead of linked into the program.
// Linked, it and the libraries it pulls in (two TLS stacks, SSH, LDAP, SASL, RTMP, ...) are
// loaded, relocated and initialised at every start, before the first page is requested, and
// keep their relocated pages: measurable start-up time and memory for a path most sessions
// never take. Only the entry points the download client calls are looked up.
#include <curl/curl.h>

#include "util/result.h"

namespace olto::http_detail {

struct CurlLibrary {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_nextheader) easy_nextheader;
  decltype(&curl_easy_pause) easy_pause;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_setopt) multi_setopt;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_assign) multi_assign;
  decltype(&curl_multi_socket_action) multi_socket_action;
  decltype(&curl_multi_info_read) multi_info_read;
  decltype(&curl_share_init) share_init;
  decltype(&curl_share_setopt) share_setopt;
  decltype(&curl_share_strerror) share_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

// The entry points, loaded on the first call (from any thread) and kept for the process;
// an error naming the cause when the library or one of them cannot be found.
Result<const CurlLibrary*> curl_library();

// The entry points, for code that runs only once curl_library() has succeeded (the
// download driver checks it when it is made); the process stops if it has not.
const CurlLibrary& curl();

}  // namespace olto::http_detail
