// Link click routing and the window.open replacement (page set-up steps 5 to 7). An address
// of the app's own site stays in the app, any other web address goes to the desktop's
// default handler, a sign-in stays in the app, a download goes to the download helpers, and
// a link asking for a new tab becomes a window of its own only when new windows are on.
//
// The shell's own listener on the body (bubble phase) opens every clicked "_blank" web,
// mail or telephone link with the desktop's default handler. The routing works around it:
// a new-tab link that must stay in the app is retargeted to "_self" for the click, and an
// external new-tab link is opened here with the click stopped, so the shell acts on neither.

// Made once per document by the set-up listener from the values it read.
function oltoLinkRouting({ invoke, forceInternalNavigation, isInternalAddress, downloads }) {
  let originalWindowOpen = window.open;
  // The click that left a new-tab link to the last listener, and that link.
  let pendingBlankLink = null;

  // The engine's open, or null at once for a request the native side would refuse.
  const engineOpen = (url, name, features) => oltoOpenUnlessRefused(originalWindowOpen, url, name, features);
  const newWindowsOn = () => !!(window.oltoConfig || {}).new_window;
  const inPlace = (url) => {
    window.location.href = url;
  };
  const stop = (event) => {
    event.preventDefault();
    event.stopImmediatePropagation();
  };

  // blob: and data: addresses exist only inside the page: never hand them to the desktop.
  // A frame's link comes with the frame's number (`frame`), for the native press check.
  function handleExternalLink(url, frame) {
    const text = String(url);
    if (text.startsWith('blob') || text.startsWith('data')) {
      console.warn('Cannot open special URL with shell:', url);
      return;
    }
    const args = frame ? { path: url, frame } : { path: url };
    const sent = invoke ? invoke('plugin:shell|open', args) : Promise.reject(new Error('[Olto] native bridge unavailable'));
    sent.catch((error) => console.error('Failed to open URL with shell:', url, error));
  }

  function isInternalUrl(url) {
    return isInternalAddress(url, window.location.href);
  }

  function parseOrNull(url) {
    try {
      return new URL(url);
    } catch (error) {
      return null;
    }
  }

  const isWebAddress = (address) => !!address && (address.protocol === 'http:' || address.protocol === 'https:');
  const linkAddress = (link) => (link && typeof link.href === 'string' ? link.href : '');
  const linkTarget = (link) => (typeof link.target === 'string' ? link.target : '');

  // Ctrl-clicks and middle clicks send any web link to the desktop's browser, the app's own
  // site included. False when the link is not one to send.
  function openLinkInBrowser(event, link) {
    const url = linkAddress(link);
    if (!url || link.download) return false;
    if (shouldBypassOltoLinkHandling(link.getAttribute('href'))) return false;
    if (!isWebAddress(parseOrNull(url))) return false;
    stop(event);
    handleExternalLink(url);
    return true;
  }

  // Gives the link `target` for this click only: the old one comes back once the click and
  // its default action are over.
  function retargetForThisClick(link, target) {
    const previous = link.target;
    link.target = target;
    setTimeout(() => {
      link.target = previous;
    }, 0);
  }

  // A new-tab link without an address: the page may give it one during the click and
  // handle the click itself; the last listener looks again.
  function holdAddresslessBlankLink(event, link) {
    retargetForThisClick(link, '_self');
    pendingBlankLink = { event, anchor: link, url: null };
  }

  // An internal new-tab link opens in place, unnoticed by the shell's listener; with new
  // windows on, the last listener opens it in a window of its own unless the page handled
  // the click. Without them the link keeps "_self" for good.
  function keepBlankLinkInApp(event, link, url) {
    if (!newWindowsOn()) {
      link.target = '_self';
      return;
    }
    retargetForThisClick(link, '_self');
    pendingBlankLink = { event, anchor: link, url };
  }

  function openSignInLink(event, url) {
    console.log('[Olto] Handling OAuth navigation in-app:', url);
    stop(event);
    if (newWindowsOn()) {
      openAuthNavigation(engineOpen, url, '_blank', 'width=1200,height=800,scrollbars=yes,resizable=yes');
    } else {
      inPlace(url);
    }
  }

  // The link router (click, document, capture): before the page's own handlers. The first
  // rule that matches decides.
  function detectAnchorElementClick(event) {
    const start = event.target;
    if (!(start instanceof Element)) return;
    const link = start.closest('a');
    if (link && downloads.nativeDownloadAnchors.has(link)) return;
    if (event.ctrlKey && openLinkInBrowser(event, link)) return;
    const url = linkAddress(link);
    if (link && !url && linkTarget(link) === '_blank') {
      holdAddresslessBlankLink(event, link);
      return;
    }
    if (!url) return;
    if (shouldBypassOltoLinkHandling(link.getAttribute('href'))) return;
    const address = parseOrNull(url);
    // mailto: and tel: are left to the protocol-link listener on the window.
    if (!address || address.protocol === 'mailto:' || address.protocol === 'tel:') return;
    if (window.isAuthLink(url)) {
      openSignInLink(event, url);
      return;
    }
    const target = linkTarget(link);
    if (target === '_blank' || target === '_new') {
      if (forceInternalNavigation) {
        stop(event);
        inPlace(url);
      } else if (isInternalUrl(url)) {
        keepBlankLinkInApp(event, link, url);
      } else if (target === '_blank') {
        stop(event);
        handleExternalLink(url);
      } else {
        // "_new": the page's own handlers still see the click.
        event.preventDefault();
        handleExternalLink(url);
      }
      return;
    }
    if (downloads.isDownloadRequired(url, link, event)) {
      // blob: and data: downloads are the engine's: its download handler saves them.
      if (downloads.isSpecialDownload(url)) return;
      stop(event);
      downloads.downloadFile(url, link.getAttribute('download') || getFilenameFromUrl(url));
      return;
    }
    if (target !== '' && target !== '_self') return;
    if (isPreviewableMedia(url) || isInternalUrl(url) || forceInternalNavigation) return;
    stop(event);
    handleExternalLink(url);
  }

  // A held address-less new-tab link, looked at again after the page's handlers ran.
  function routeLateNewTabLink(event, link) {
    const url = linkAddress(link);
    if (!isWebAddress(parseOrNull(url))) return;
    if (forceInternalNavigation || window.isAuthLink(url)) {
      event.preventDefault();
      inPlace(url);
    } else if (isInternalUrl(url)) {
      if (!newWindowsOn()) return;
      event.preventDefault();
      engineOpen(url, '_blank');
    } else {
      event.preventDefault();
      handleExternalLink(url);
    }
  }

  // Last in the click's way (window, bubble phase): a held new-tab link that nobody
  // handled. A slot left by a click that never got here is dropped by the next click.
  function openUnhandledBlankLink(event) {
    const pending = pendingBlankLink;
    pendingBlankLink = null;
    if (!pending || pending.event !== event || event.defaultPrevented) return;
    if (pending.url) {
      event.preventDefault();
      engineOpen(pending.url, '_blank');
      return;
    }
    routeLateNewTabLink(event, pending.anchor);
  }

  function openMiddleClickedLink(event) {
    if (event.button !== 1 || !(event.target instanceof Element)) return;
    openLinkInBrowser(event, event.target.closest('a'));
  }

  function installClickRouting() {
    window.addEventListener('click', (event) => handleProtocolLinkClick(event, handleExternalLink));
    window.addEventListener('click', openUnhandledBlankLink);
    document.addEventListener('click', detectAnchorElementClick, true);
    document.addEventListener('auxclick', openMiddleClickedLink, true);
  }

  // Relative addresses are resolved against the page's origin and path, without its query
  // and fragment.
  function resolveAgainstPage(url) {
    return new URL(url, window.location.origin + window.location.pathname).href;
  }

  function replacementWindowOpen(url, name, features) {
    const address = normalizePopupUrl(url);
    const text = normalizeAnchorHref(address);
    // The native side opens a window for a blank address; the page gets a window to fill.
    if (/^about:blank(?:[?#]|$)/i.test(text)) return engineOpen(address, name, features);
    if (text.startsWith('#')) {
      window.location.href = new URL(text, window.location.href).href;
      return window;
    }
    if (/^javascript:/i.test(text)) return engineOpen(address, name, features);
    if (window.isAuthPopup(address, name)) {
      let absolute = address;
      try {
        absolute = resolveAgainstPage(address);
      } catch (error) {
        // Handed on as given.
      }
      return openAuthNavigation(engineOpen, absolute, name, features);
    }
    let absolute;
    try {
      absolute = resolveAgainstPage(address);
    } catch (error) {
      return engineOpen(address, name, features);
    }
    if (!isInternalUrl(absolute)) {
      if (forceInternalNavigation) return engineOpen(absolute, name, features);
      handleExternalLink(absolute);
      return null;
    }
    if (!newWindowsOn()) {
      inPlace(absolute);
      return window;
    }
    return engineOpen(absolute, name, features);
  }

  function installWindowOpen() {
    originalWindowOpen = window.open;
    window.open = function open(url, name, features) {
      return replacementWindowOpen(url, name, features);
    };
  }

  return { handleExternalLink, isInternalUrl, installClickRouting, installWindowOpen };
}
