#pragma once
// The URL standard's host parser: domains (through IDNA), IPv4 and IPv6 addresses and the
// opaque hosts of non-special schemes. Internal to the URL module.
#include <string>
#include <string_view>

#include "util/result.h"

namespace olto::url_detail {

// Parses the host text of an address (UTF-8, still percent-encoded) and gives the
// serialized host. `opaque` is true for addresses whose scheme is not special.
Result<std::string> parse_host(std::string_view input, bool opaque);

// The standard's "domain to ASCII" with beStrict false.
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace olto::url_detail
