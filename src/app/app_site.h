#pragma once
// The app's own site, drawn as the page scripts' link policy draws it, for what the native
// side decides about addresses: which navigations of the app's windows may leave the site,
// and which addresses are remembered as the last address.
#include <string>
#include <string_view>

#include "app/config.h"
#include "util/url.h"

namespace olto {

// The registrable part of a host name: its last two labels, three under a two-label public
// suffix such as "co.uk"; an IP address and a one-label host stay whole. Lower case.
std::string root_domain(std::string_view host);

// Whether `address` belongs to the app's site of `record`: with an `internal_url_regex`
// that compiles, when it matches anywhere in the address; otherwise when the address has
// the configured address's host or root domain.
bool is_app_site_address(const WindowConfig& record, const Url& address);

// Whether a window may show `address` as a page of the app: an http(s) address of the app's
// site, or a blob: made by a page of the app's site. Anything else (another site, about:,
// data:, a blob: of another origin) may be anybody's page.
bool is_app_site_page(const WindowConfig& record, const Url& address);

// Whether the address's path is a sign-in path ("/login", "/oauth2/...", "/saml/sso", ...):
// a sign-in page is a step of a flow, never a place to come back to.
bool has_sign_in_path(const Url& address);

}  // namespace olto
