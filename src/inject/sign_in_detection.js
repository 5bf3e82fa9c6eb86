// Sign-in detection: which addresses and which popup windows belong to a sign-in, so that a
// sign-in the app's site starts stays in the app (where the provider's redirects end back on
// the site) instead of leaving for the desktop's browser. Installed at document start in
// every frame, after the link policy, whose getRootDomain it uses.
//
// The three tests are published on window; the routing calls them through window. The tables
// stay inside this closure, so a page can neither read nor change them.
(function () {
  'use strict';

  const rootDomain = getRootDomain;

  const SIGN_IN_PARAMETERS = new Set(['client_id', 'redirect_uri', 'response_type', 'code_challenge', 'samlrequest',
    'samlresponse', 'relaystate', 'wtrealm', 'wreply', 'logintorp', 'openid.mode', 'openid.return_to']);

  const SIGN_IN_WINDOW_NAMES = new Set(['AppleAuthentication', 'oauth2', 'oauth', 'google-auth', 'auth-popup',
    'signin', 'login']);

  // A whole path segment: ".../tenant/login" signs in, "/login-tips" does not.
  const SIGN_IN_PATHS = [
    /\/(?:oauth2?|auth|authorize|signin|login|servicelogin)(?:\/|$)/,
    /\/saml2?\/(sso|acs|login|metadata|consume|redirect|callback|continue)/,
    /\/sso\/(saml|oidc|oauth|login|authorize|redirect|callback|acs|start|continue|metadata)/,
    /\/adfs\/ls\b/,
  ];

  // Identity providers, judged by the host name alone (never by query or fragment): the
  // search provider's account host under .com, a country domain, or com./co. and a country;
  // the cloud directory's sign-in host; tenants of two enterprise identity vendors.
  const PROVIDER_HOSTS = [
    /^accounts\.google\.(?:com|[a-z]{2}|com\.[a-z]{2}|co\.[a-z]{2})$/,
    /^login\.microsoftonline\.com$/,
    /^(?!www\.)[a-z0-9-]+\.okta\.com$/,
    /^(?!www\.)[a-z0-9-]+\.onelogin\.com$/,
  ];

  // Provider endpoints, host and path together.
  const PROVIDER_ENDPOINTS = [
    { host: /^appleid\.apple\.com$/, path: /^\/auth(?:\/|$)/ },
    { host: /^(?:www\.)?facebook\.com$/, path: /^\/(?:[^/]+\/)?dialog\/oauth(?:\/|$)/ },
  ];

  function parse(url, base) {
    try {
      return base === undefined ? new URL(url) : new URL(url, base);
    } catch (error) {
      return null;
    }
  }

  function isProviderAddress(host, path) {
    return PROVIDER_HOSTS.some((pattern) => pattern.test(host)) ||
      PROVIDER_ENDPOINTS.some((endpoint) => endpoint.host.test(host) && endpoint.path.test(path));
  }

  function decodeOrNull(text) {
    try {
      return decodeURIComponent(text);
    } catch (error) {
      return null;
    }
  }

  // The root domains of this site: of the base address and of the configured address.
  function siteRootDomains(base) {
    const roots = new Set();
    const config = window.oltoConfig || {};
    for (const candidate of [base, config.url]) {
      if (candidate === undefined || candidate === null) continue;
      const address = parse(candidate);
      if (address) roots.add(rootDomain(address.hostname));
    }
    return roots;
  }

  function isReturnAddressTo(value, roots) {
    const address = parse(value);
    return !!address && (address.protocol === 'http:' || address.protocol === 'https:') &&
      roots.has(rootDomain(address.hostname));
  }

  // On this site, or carrying a sign-in parameter, or a return address to this site in a
  // parameter value (as written or percent-decoded).
  function signsInToThisSite(address, roots) {
    if (roots.has(rootDomain(address.hostname))) return true;
    const query = address.search.slice(1);
    if (query === '') return false;
    for (const pair of query.split('&')) {
      const equals = pair.indexOf('=');
      const rawName = equals === -1 ? pair : pair.slice(0, equals);
      const rawValue = equals === -1 ? '' : pair.slice(equals + 1);
      const name = (decodeOrNull(rawName) ?? rawName).toLowerCase();
      if (SIGN_IN_PARAMETERS.has(name)) return true;
      if (isReturnAddressTo(rawValue, roots)) return true;
      const decoded = decodeOrNull(rawValue);
      if (decoded !== null && isReturnAddressTo(decoded, roots)) return true;
    }
    return false;
  }

  function matchesAuthUrl(url, base = window.location.href) {
    const address = parse(url, base);
    if (!address) return false;
    const host = address.hostname.toLowerCase();
    const path = address.pathname.toLowerCase();
    const isSignIn = isProviderAddress(host, path) ||
      (SIGN_IN_PATHS.some((pattern) => pattern.test(path)) && signsInToThisSite(address, siteRootDomains(base)));
    if (isSignIn) console.log('[Olto] OAuth URL detected:', url);
    return isSignIn;
  }

  function isAuthLink(url) {
    return matchesAuthUrl(url);
  }

  function isAuthPopup(url, name) {
    return SIGN_IN_WINDOW_NAMES.has(name) || matchesAuthUrl(url);
  }

  window.matchesAuthUrl = matchesAuthUrl;
  window.isAuthLink = isAuthLink;
  window.isAuthPopup = isAuthPopup;
})();
