// The link policy: the shared vocabulary of where an address goes. Installed at document
// start in every frame, right after the page configuration. Its functions are page globals
// on purpose: the sign-in detection, the frame bridge and the event script's link routing
// call them.
//
// What is internal (stays in the app): with a configured internal_url_regex, the addresses
// it matches; without one, the addresses on the app's own host or root domain, so every
// subdomain of the app's site counts as the site.

// Two-label suffixes under which one registration sits one level deeper: "a.co.uk" is a
// site of its own, not part of "co.uk".
const MULTI_PART_PUBLIC_SUFFIXES = Object.freeze([
  'co.uk', 'org.uk', 'ac.uk', 'gov.uk',
  'com.au', 'net.au', 'org.au',
  'co.jp', 'ne.jp', 'or.jp',
  'co.nz', 'com.br', 'co.in', 'com.cn', 'co.kr', 'com.tw', 'co.za',
  'github.io', 'netlify.app', 'vercel.app',
]);

// Blank and missing popup addresses become "about:blank": the native side refuses an empty
// address before it is looked at, but always opens a window for a blank one.
function normalizePopupUrl(url) {
  if (url === undefined) return 'about:blank';
  if (typeof url === 'string' && url.trim() === '') return 'about:blank';
  return url;
}

// Whether the native side will refuse a page's request for a new window for want of a size:
// with new windows off it takes a blank address, or a request whose features name a width
// and a height, and nothing else. Such a request is not made at all, so that the page gets
// null (as for any refused request) rather than a window that closes a moment later.
function oltoWindowRequestRefused(url, features) {
  if ((window.oltoConfig || {}).new_window) return false;
  let address;
  try {
    address = new URL(String(url), document.baseURI);
  } catch (error) {
    return false;  // the engine's own answer
  }
  if (address.protocol === 'javascript:') return false;
  if (address.protocol === 'about:' && address.pathname === 'blank') return false;
  const text = typeof features === 'string' ? features.toLowerCase() : '';
  const named = (key) => {
    const found = new RegExp('(?:^|[\\s,])(?:inner)?' + key + '\\s*=\\s*(\\d+)').exec(text);
    return !!found && Number(found[1]) > 0;
  };
  return !(named('width') && named('height'));
}

// The engine's own window.open, `open`, unless the request would be refused.
function oltoOpenUnlessRefused(open, url, name, features) {
  if (oltoWindowRequestRefused(url, features)) return null;
  return open.call(window, url, name, features);
}

// The registrable part of a host name, by its last two labels (three under a multi-part
// suffix). An IP address is a site of its own as a whole: 10.0.0.1 and 192.168.0.1 share
// their last two numbers but nothing else. A host ends in a number only when it is an IPv4
// address (the URL parser refuses any other), and only IPv6 addresses hold a colon.
function getRootDomain(hostname) {
  const host = String(hostname ?? '').toLowerCase();
  if (host === '') return '';
  const pieces = host.split('.').filter((piece) => piece !== '');
  if (pieces.length <= 1) return host;
  if (host.includes(':') || /^(?:\d+|0x[0-9a-f]*)$/.test(pieces[pieces.length - 1])) return pieces.join('.');
  const pair = pieces.slice(-2).join('.');
  if (pieces.length >= 3 && MULTI_PART_PUBLIC_SUFFIXES.includes(pair)) return pieces.slice(-3).join('.');
  return pair;
}

// Compiled patterns by their text, so that a pattern that does not compile is reported once
// per document however many matchers are built from it.
const oltoInternalUrlPatterns = new Map();

function oltoCompileInternalUrlPattern(pattern) {
  if (!oltoInternalUrlPatterns.has(pattern)) {
    let compiled = null;
    try {
      compiled = new RegExp(pattern);
    } catch (error) {
      console.error('[Olto] Invalid internal_url_regex pattern:', error);
    }
    oltoInternalUrlPatterns.set(pattern, compiled);
  }
  return oltoInternalUrlPatterns.get(pattern);
}

function oltoParseAbsoluteUrl(text) {
  try {
    return new URL(text);
  } catch (error) {
    return null;
  }
}

// A matcher (address, base address) -> boolean. A pattern matches anywhere in the address
// and ignores the base; an invalid one counts as none.
function createInternalUrlMatcher(pattern) {
  const compiled = typeof pattern === 'string' && pattern !== '' ? oltoCompileInternalUrlPattern(pattern) : null;
  if (compiled) return (url) => compiled.test(String(url));
  return (url, base) => {
    const address = oltoParseAbsoluteUrl(url);
    const page = base === undefined || base === null ? null : oltoParseAbsoluteUrl(base);
    if (!address || !page) return false;
    return address.hostname === page.hostname || getRootDomain(address.hostname) === getRootDomain(page.hostname);
  };
}

// "mailto:" and "tel:" links leave the app through `openExternal`, unless the page already
// handled the click or the configuration keeps them in. Runs on the window in the bubble
// phase, after the page's own handlers, so a page's compose menu can take such a link first.
function handleProtocolLinkClick(event, openExternal) {
  if (event.defaultPrevented) return;
  const start = event.target;
  const link = start && typeof start.closest === 'function' ? start.closest('a[href]') : null;
  if (!link || link.hasAttribute('download')) return;
  if (!['', '_blank', '_new', '_self'].includes(link.target)) return;
  const href = typeof link.href === 'string' ? link.href : '';
  if (!/^(?:mailto|tel):/i.test(href)) return;
  const config = window.oltoConfig || {};
  if (config.force_internal_navigation === true) return;
  const isInternal = createInternalUrlMatcher(config.internal_url_regex);
  if (isInternal(href, config.url || window.location.href)) return;
  const address = oltoParseAbsoluteUrl(href);
  if (!address) return;
  event.preventDefault();
  openExternal(address.href);
}
