// Links that ask for a new tab ("_blank") and point to the web, mail or telephone leave the
// app: the desktop's default handler opens them. The listener sits on the body in the
// bubble phase, so page code that stops the click on its way (or retargets the link to
// "_self" during the click) keeps it in the app.
(function () {
  'use strict';
  const external = /^(https?:\/\/|mailto:|tel:)/;

  function onClick(event) {
    const start = event.target;
    const link = start instanceof Element ? start.closest('a') : null;
    if (!link || link.target !== '_blank') return;
    const url = link.href;
    if (typeof url !== 'string' || !external.test(url)) return;
    event.preventDefault();
    window.__SHELL_INTERNALS__.invoke('plugin:shell|open', { path: url }).catch((error) => {
      console.error('Failed to open link with the desktop:', url, error);
    });
  }

  function attach() {
    if (document.body) document.body.addEventListener('click', onClick);
  }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', attach, { once: true });
  } else {
    attach();
  }
})();
