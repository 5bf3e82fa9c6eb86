// Page set-up: the one "DOMContentLoaded" listener on document. Its steps run in a fixed
// order (listeners added earlier run earlier), so each step keeps its place in the list.
document.addEventListener('DOMContentLoaded', () => {
  // Values the steps share, read once per document.
  const config = window.oltoConfig || {};
  const invoke = oltoNativeInvoke();
  const forceInternalNavigation = config.force_internal_navigation === true;
  const isInternalAddress = createInternalUrlMatcher(config.internal_url_regex);

  // Drag strip under an immersive header.
  oltoInstallDragStrip(oltoCurrentWindow());

  // Keyboard shortcuts, unless the window's configuration leaves all keys to the page.
  if (config.disabled_web_shortcuts !== true) {
    document.addEventListener('keydown', handleWindowFullscreenShortcut, true);
    document.addEventListener('keyup', handleWebShortcut);
    window.addEventListener('keydown', handleWindowShortcut);
  }

  // Clipboard repair, always.
  document.addEventListener('keydown', handleClipboardShortcut, true);
  document.addEventListener('keyup', handleClipboardPasteFallback, true);
  document.addEventListener('paste', handlePaste, true);

  // Download helpers, for the link click routing and the context menu.
  const downloadHelpers = oltoDownloadHelpers(invoke);
  // The external-link opener and the internal-address test, for the routing below.
  const links = oltoLinkRouting({ invoke, forceInternalNavigation, isInternalAddress, downloads: downloadHelpers });
  const { handleExternalLink, isInternalUrl } = links;

  // Link click routing.
  links.installClickRouting();

  // The window.open replacement.
  links.installWindowOpen();

  // Frame links: opened externally, never in the top page nor as a sign-in on a frame's
  // behalf. Those that arrived before now are routed again.
  oltoOpenFrameLinksWith((url, frame) => {
    if (forceInternalNavigation || isInternalUrl(url) || window.isAuthLink(url)) return;
    handleExternalLink(url, frame);
  });

  // Default zoom. Storage can be refused (for example on opaque origins); the remaining
  // steps must still run.
  try {
    setDefaultZoom();
  } catch (error) {
    console.log('[Olto] Failed to apply the default zoom:', error);
  }

  // Input-method guard.
  document.addEventListener('keydown', oltoGuardInputMethodKey, true);

  // Context menu with download items on media and links.
  oltoInstallContextMenu(invoke, downloadHelpers);
});
