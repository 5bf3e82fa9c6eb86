// Many web applications have their own light/dark switch and mark the chosen theme on the
// document: a "dark" or "light" class or data-theme on the root element or the body, or an
// inline color-scheme on the root. When such a mark is found the native side is told, so
// that the window chrome matches the application's own theme. Dark wins over light; a page
// without marks sends nothing and the windows follow the desktop.
//
// Defines no globals: everything lives inside the DOMContentLoaded listener.
document.addEventListener('DOMContentLoaded', function () {
  'use strict';

  function debounce(fn, wait) {
    let timer = null;
    return function () {
      const args = arguments;
      clearTimeout(timer);
      timer = setTimeout(function () {
        fn.apply(null, args);
      }, wait);
    };
  }

  function themeMode() {
    const root = document.documentElement;
    const body = document.body;
    const marks = [
      root.classList.contains('dark') ? 'dark' : root.classList.contains('light') ? 'light' : null,
      body && body.classList.contains('dark') ? 'dark' : body && body.classList.contains('light') ? 'light' : null,
      root.getAttribute('data-theme'),
      body ? body.getAttribute('data-theme') : null,
      root.style.colorScheme,
    ];
    if (marks.includes('dark')) return 'dark';
    if (marks.includes('light')) return 'light';
    return null;
  }

  function updateTheme() {
    const mode = themeMode();
    const native = window.__OLTO_NATIVE__;
    if (!mode || !native || !native.core) return;
    // Unanswered on purpose: a refused command changes nothing, and the next mark tries again.
    native.core.invoke('update_theme_mode', { mode: mode });
  }

  const debouncedUpdate = debounce(updateTheme, 200);
  // Give the application time to render and mark its theme.
  setTimeout(updateTheme, 500);

  const observer = new MutationObserver(debouncedUpdate);
  const watched = { attributes: true, attributeFilter: ['class', 'data-theme', 'style'], subtree: false };
  observer.observe(document.documentElement, watched);
  if (document.body) observer.observe(document.body, watched);

  window.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', updateTheme);
});
