// The frame bridge: a frame has no native handle of its own, so it cannot hand a link to the
// desktop's default handler. Its external links (and its window.open of an external address)
// go to the top page in a message instead; the top page's event script checks the sender
// and opens them. Everything else (the app's own site, sign-ins, named targets, blank
// popups) stays with the frame and the engine, so the frame's window.open keeps returning
// real windows where the engine makes them.
//
// Installed at document start in every frame; in the top window it does nothing.
(function () {
  'use strict';
  if (window.self === window.top) return;

  // Every document of a frame tells the top page it is there, as it starts: the origin the
  // engine gives that message tells the top page whose documents a person's press in this
  // frame reached (see the press targets).
  window.top.postMessage({ type: 'olto:frame-here' }, '*');

  const MESSAGE_TYPE = 'olto:frame-external-link';
  const config = window.oltoConfig || {};
  const isInternal = createInternalUrlMatcher(config.internal_url_regex);
  const frameWindowOpen = window.open;

  function isOwnTarget(target) {
    return ['', '_blank', '_new', '_self'].includes(target);
  }

  // The absolute address when `raw` leaves the app, else null.
  function externalDestination(raw, name) {
    if (config.force_internal_navigation === true) return null;
    if (typeof raw !== 'string') return null;
    const text = raw.trim();
    if (text === '' || text.startsWith('#')) return null;
    let address;
    try {
      address = new URL(text, document.baseURI);
    } catch (error) {
      return null;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(address.protocol)) return null;
    if (window.isAuthPopup(address.href, name) || isInternal(address.href, config.url)) return null;
    return address.href;
  }

  function forward(url) {
    window.top.postMessage({ type: MESSAGE_TYPE, url }, '*');
  }

  window.open = function open(url, name, features) {
    const address = normalizePopupUrl(url);
    // A named target may be an existing frame of the page's own layout.
    if (typeof name === 'string' && name !== '' && name.toLowerCase() !== '_blank') {
      return frameWindowOpen.call(window, address, name, features);
    }
    const destination = externalDestination(address, name);
    if (!destination) return oltoOpenUnlessRefused(frameWindowOpen, address, name, features);
    forward(destination);
    return null;
  };

  // "mailto:" and "tel:" links, unless the frame's page handled the click itself.
  window.addEventListener('click', (event) => handleProtocolLinkClick(event, forward));

  document.addEventListener('click', (event) => {
    const start = event.target;
    const link = start && typeof start.closest === 'function' ? start.closest('a[href]') : null;
    if (!link || link.hasAttribute('download') || !isOwnTarget(link.target)) return;
    const destination = externalDestination(link.getAttribute('href'), '');
    if (!destination || /^(?:mailto|tel):/.test(destination)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    forward(destination);
  }, true);
})();
