// The event script: one classic script, run at document start in the main frame of every
// window. Its top-level functions and constants are page globals on purpose: the sections
// use one another's, and later scripts (the page styles) call some of them. Sections are
// kept as separate files, joined in file-name order; the whole script is strict.
'use strict';

// Navigation, zoom and keyboard helpers. Nothing here runs at injection: the page set-up
// listener installs the handlers.

// Globals of our own beyond the shared names begin with "olto": the page shares this global
// scope, and a page declaring a binding of the same name would fail to run.

// Packaged pages are served from this origin (the shell's asset scheme handler).
const oltoAssetOrigin = 'olto://localhost';

// Zoom is kept per origin in the page's own storage, as a percentage text such as "110%".
const oltoZoom = Object.freeze({ storageKey: 'htmlZoom', step: 10, min: 30, max: 200 });

function getDesktopPlatform() {
  const data = navigator.userAgentData;
  return (data && data.platform) || navigator.platform || navigator.userAgent;
}

function isNonMacDesktop() {
  return /win|linux/i.test(getDesktopPlatform());
}

function hasImmersiveHeader(config = window.oltoConfig || {}) {
  return !!config && config.hide_window_decorations === true;
}

// core.invoke of the native handle, when there is one.
function oltoNativeInvoke() {
  const native = window.__OLTO_NATIVE__;
  return native && native.core && typeof native.core.invoke === 'function' ? native.core.invoke : undefined;
}

function oltoCurrentWindow() {
  const native = window.__OLTO_NATIVE__;
  return native && native.window ? native.window.getCurrentWindow() : undefined;
}

// The configured home address in a form the page itself can load: packaged pages live
// under the asset origin.
function packagedHomeUrl() {
  const config = window.oltoConfig || {};
  if (typeof config.url !== 'string') return undefined;
  if (config.url_type === 'local') return oltoAssetOrigin + '/' + config.url;
  return config.url;
}

// What the page can do by itself when the native side cannot (no bridge, or a page on an
// origin that no capability covers).
function fallbackNavigate(action) {
  switch (action) {
    case 'reload':
      location.reload();
      break;
    case 'back':
      history.back();
      break;
    case 'forward':
      history.forward();
      break;
    case 'home': {
      const home = packagedHomeUrl();
      if (home) location.href = home;
      break;
    }
    default:
      break;
  }
}

function nativeNavigate(action) {
  const invoke = oltoNativeInvoke();
  if (!invoke) {
    fallbackNavigate(action);
    return;
  }
  invoke('webview_navigate', { action }).catch(() => fallbackNavigate(action));
}

// The leading number of a zoom text or number; 100 for anything without one.
function normalizeZoomPercent(zoom) {
  const percent = parseFloat(zoom);
  return Number.isFinite(percent) ? percent : 100;
}

// Stores the zoom whether or not the native side applied it: the page's choice survives a
// refused command and applies again where the command is allowed.
function setZoom(zoom) {
  const percent = normalizeZoomPercent(zoom);
  const invoke = oltoNativeInvoke();
  if (invoke) invoke('set_zoom', { percent }).catch(() => {});
  window.localStorage.setItem(oltoZoom.storageKey, percent + '%');
}

function oltoStoredZoomPercent() {
  return normalizeZoomPercent(window.localStorage.getItem(oltoZoom.storageKey) ?? '100%');
}

function zoomIn() {
  setZoom(Math.min(oltoStoredZoomPercent() + oltoZoom.step, oltoZoom.max));
}

function zoomOut() {
  setZoom(Math.max(oltoStoredZoomPercent() - oltoZoom.step, oltoZoom.min));
}

// Leaves an element's fullscreen when the page has one (the fullscreen polyfill then takes
// the window out of fullscreen too); otherwise flips the window's own fullscreen.
async function toggleNativeFullscreen(appWindow) {
  try {
    const isFullscreen = await appWindow.isFullscreen();
    if (document.fullscreenElement && typeof document.exitFullscreen === 'function') {
      await document.exitFullscreen();
    } else {
      await appWindow.setFullscreen(!isFullscreen);
    }
  } catch (error) {
    console.warn('[Olto] Failed to toggle native fullscreen:', error);
  }
}

// Goes through the window's ordinary close request, so rules such as hiding on close apply.
function closeCurrentWindow() {
  return oltoCurrentWindow().close();
}

function quitApp() {
  const invoke = oltoNativeInvoke();
  if (invoke) invoke('quit_app').catch(() => {});
}

function oltoCopyThroughSelection(text) {
  const area = document.createElement('textarea');
  area.value = text;
  area.readOnly = true;
  area.style.cssText = 'position:fixed;top:0;left:0;opacity:0;';
  document.body.appendChild(area);
  try {
    area.select();
    document.execCommand('copy');
  } finally {
    area.remove();
  }
}

// Pages that are not a secure context have no navigator.clipboard; there, and when the
// asynchronous write is refused, the text is copied through a selection.
function oltoCopyText(text) {
  const clipboard = navigator.clipboard;
  if (clipboard && typeof clipboard.writeText === 'function') {
    clipboard.writeText(text).catch(() => oltoCopyThroughSelection(text));
  } else {
    oltoCopyThroughSelection(text);
  }
}

function copyPageAddress() {
  oltoCopyText(location.href);
}

// Web shortcuts (Ctrl held, matched on key release, exact key as the event gives it).
const shortcuts = {
  '[': () => nativeNavigate('back'),
  ']': () => nativeNavigate('forward'),
  '-': () => zoomOut(),
  '=': () => zoomIn(),
  '+': () => zoomIn(),
  '0': () => setZoom('100%'),
  r: () => nativeNavigate('reload'),
  ArrowUp: () => window.scrollTo(0, 0),
  ArrowDown: () => window.scrollTo(0, document.body.scrollHeight),
};

// Ctrl alone, lower-cased key.
const windowShortcuts = {
  w: () => closeCurrentWindow(),
  q: () => quitApp(),
  l: () => copyPageAddress(),
};

// Ctrl and Shift alone, lower-cased key.
const shiftShortcuts = {
  h: () => nativeNavigate('home'),
};

// Alt alone, exact key.
const altShortcuts = {
  ArrowLeft: () => nativeNavigate('back'),
  ArrowRight: () => nativeNavigate('forward'),
};

// Own keys only: a key named like an Object.prototype member must find nothing.
function oltoShortcutAction(table, key) {
  return typeof key === 'string' && Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

function oltoIsPagePopup() {
  const config = window.oltoConfig || {};
  return config.page_popup === true;
}

// F11 (keydown, document, capture). Only for keys the user pressed: a page must not be
// able to throw the window into fullscreen by dispatching a key event.
function handleWindowFullscreenShortcut(event) {
  if (!event.isTrusted || event.repeat || event.key !== 'F11') return;
  const appWindow = oltoCurrentWindow();
  if (!appWindow) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  toggleNativeFullscreen(appWindow);
}

// keydown on window, bubble phase: the page's own handlers go first and can keep a key
// for themselves by preventing its default.
function handleWindowShortcut(event) {
  if (event.defaultPrevented || event.repeat) return;
  const key = typeof event.key === 'string' ? event.key : '';
  const { ctrlKey: ctrl, shiftKey: shift, altKey: alt, metaKey: meta } = event;
  let action;
  if (ctrl && !shift && !alt && !meta) {
    action = oltoShortcutAction(windowShortcuts, key.toLowerCase());
  } else if (ctrl && shift && !alt && !meta) {
    // A page-requested window has no home of its own.
    if (!oltoIsPagePopup()) action = oltoShortcutAction(shiftShortcuts, key.toLowerCase());
  } else if (alt && !ctrl && !shift && !meta) {
    action = oltoShortcutAction(altShortcuts, key);
  }
  if (!action) return;
  event.preventDefault();
  action();
}

// keyup on document, bubble phase, while Ctrl is held.
function handleWebShortcut(event) {
  if (!event.ctrlKey) return;
  const action = oltoShortcutAction(shortcuts, event.key);
  if (!action) return;
  event.preventDefault();
  action();
}

// Keys an input method consumed: Enter with key code 229 arrives after the composition has
// ended, and "Process" while it runs. Stopping them here keeps page handlers (chat boxes
// that send on Enter) from acting on them; the default stays, so the input method still
// commits its text.
function oltoGuardInputMethodKey(event) {
  if ((event.key === 'Enter' && event.keyCode === 229) || event.key === 'Process') {
    event.stopPropagation();
  }
}
