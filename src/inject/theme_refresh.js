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
      // Without a style attribute the root has no inline style to read, and reading one
      // would make the engine build the page's first style declaration object.
      root.hasAttribute('style') ? root.style.colorScheme : null,
    ];
    if (marks.includes('dark')) return 'dark';
    if (marks.includes('light')) return 'light';
    return null;
  }

  // A change of the desktop's scheme matters only to a page with marks, so the query is
  // watched from the first mark on: a page without any never pays for it.
  let schemeWatched = false;
  function watchScheme() {
    if (schemeWatched) return;
    schemeWatched = true;
    window.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', updateTheme);
  }

  function updateTheme() {
    const mode = themeMode();
    if (!mode) return;
    watchScheme();
    const native = window.__OLTO_NATIVE__;
    if (!native || !native.core) return;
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
});
