// __SHELL__: the name under which packaged pages, written against the shell's global page
// API, look for it. Added only to windows that show packaged local pages, and only while
// the page really is one of them: a local window that has navigated to a remote site gets
// no alias.
(function () {
  'use strict';
  if (typeof window.__SHELL__ !== 'undefined') return;

  // The shell serves packaged pages from "olto://localhost". Where a platform's engine
  // cannot serve a custom scheme, the same pages come from "http://olto.localhost"; that
  // host name names our packaged pages too, while a plain "localhost" is any local server.
  const ASSET_PROTOCOL = 'olto:';
  const ASSET_HTTP_HOST = 'olto.localhost';

  if (location.protocol === ASSET_PROTOCOL || location.hostname === ASSET_HTTP_HOST) {
    window.__SHELL__ = window.__OLTO_NATIVE__;
  }
})();
