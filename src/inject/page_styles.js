// The program's page styles, added once per document on "DOMContentLoaded" (after the event
// script's set-up listener, which creates the drag strip): the root scrollbar hidden, the
// content rules of the site being shown, and the drag strip's rules when the window has
// no decorations.
(function () {
  'use strict';

  const CONTENT_STYLE_ID = 'olto-content-style';
  const DRAG_STRIP_STYLE_ID = 'olto-top-padding-style';

  // Every page: the window is the scroll area, without a bar of its own.
  const GLOBAL_CONTENT_RULE = 'html::-webkit-scrollbar { display: none !important; }';

  // A transparent 20 px band across the top that moves the window (the event script
  // creates it and gives it its listeners).
  const DRAG_STRIP_RULES = `#olto-top-dom {
  position: fixed;
  top: 0;
  left: 0;
  width: 100%;
  height: 20px;
  background: transparent;
  z-index: 99999;
  user-select: none;
  -webkit-user-select: none;
  -webkit-app-region: drag;
  cursor: grab;
}
#olto-top-dom:active {
  cursor: grabbing;
  cursor: -webkit-grabbing;
}`;

  // Per-site rules. `content` tidies a site shown in an app window (promotions, download
  // prompts, app banners); `immersive` pads a site's header under a hidden title bar, which
  // only a macOS window needs.
  const siteStyles = [
    {
      hosts: ['corvanta.com', 'chat.corvanta.com'],
      content: `[data-testid="download-desktop-banner"], .download-app-banner { display: none !important; }`,
      immersive: `body { padding-top: 20px !important; }`,
    },
  ];

  // The rows for `hostname`: the host itself, or a subdomain of it (not a name that merely
  // ends with the same letters).
  function rowsForHost(hostname) {
    return siteStyles.filter((row) =>
      row.hosts.some((host) => hostname === host || hostname.endsWith('.' + host))
    );
  }

  function addStyle(css, id) {
    if (typeof window.__OLTO_INJECT_STYLE__ === 'function') {
      window.__OLTO_INJECT_STYLE__(css, id);
      return;
    }
    const style = document.createElement('style');
    style.id = id;
    style.textContent = css;
    (document.head || document.documentElement).appendChild(style);
  }

  window.addEventListener('DOMContentLoaded', () => {
    const config = window.oltoConfig || {};
    const rows = rowsForHost(window.location.hostname);

    if (config.site_styles !== false) {
      const content = [GLOBAL_CONTENT_RULE].concat(rows.map((row) => row.content || ''));
      addStyle(content.join('\n'), CONTENT_STYLE_ID);
    }

    if (typeof hasImmersiveHeader === 'function' && hasImmersiveHeader(config)) {
      // Header padding under a hidden title bar is for macOS windows only.
      const padding = /mac/i.test(navigator.userAgent) ? rows.map((row) => row.immersive || '') : [];
      addStyle(padding.concat(DRAG_STRIP_RULES).join('\n'), DRAG_STRIP_STYLE_ID);
    }
  });
})();
