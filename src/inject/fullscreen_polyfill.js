// The page's Fullscreen API, carried over to the native window's fullscreen: a video
// player's own fullscreen button fills the screen and its exit button (or Escape) comes
// back. The element is styled to cover the window and, so that no ancestor can clip it,
// moved to the end of the body while it is fullscreen; it goes back to its place, with its
// inline styles, when fullscreen ends.
//
// The page's state changes only after the window has agreed: a refused request leaves the
// page as it was and rejects the page's promise. Requests and exits take effect one at a
// time, in the order the page made them, so the last call wins however quickly they come.
// Fullscreen ends too, as in a browser, when its element is taken out of its place or its
// old place leaves the document: the move to the body must not keep it alive.
(function () {
  'use strict';
  if (window.__OLTO_FULLSCREEN_POLYFILL__) return;
  window.__OLTO_FULLSCREEN_POLYFILL__ = true;

  const STYLE_ID = 'olto-fullscreen-style';
  const ELEMENT_CLASS = 'olto-fullscreen-element';
  const BODY_CLASS = 'olto-fullscreen-active';
  const MONITOR_MS = 500;
  const MONITOR_GRACE_MS = 4 * MONITOR_MS;
  const SAVED_STYLES = [
    'position', 'top', 'left', 'width', 'height', 'max-width', 'max-height',
    'margin', 'padding', 'z-index', 'background', 'object-fit',
  ];
  const STYLE_TEXT = [
    `body.${BODY_CLASS} { overflow: hidden !important; }`,
    `.${ELEMENT_CLASS} { position: fixed !important; top: 0 !important; left: 0 !important;` +
      ' width: 100vw !important; height: 100vh !important; max-width: 100vw !important;' +
      ' max-height: 100vh !important; margin: 0 !important; padding: 0 !important;' +
      ' z-index: 2147483647 !important; background: #000 !important; object-fit: contain !important; }',
    `.${ELEMENT_CLASS}:not(html):not(body) video { width: 100% !important; height: 100% !important;` +
      ' object-fit: contain !important; }',
  ].join('\n');

  function nativeHandle() {
    return window.__OLTO_NATIVE__;
  }

  // Installed at document start, so the page's first script finds the API. The style
  // sheet waits for the first fullscreen: until then no element carries its classes, and
  // leaving it out spares every document a sheet (and the wait for a head to hold it).
  function install() {
    const native = nativeHandle();
    if (native) installPolyfill(native.window.getCurrentWindow());
  }

  function addStyleSheet() {
    if (document.getElementById(STYLE_ID)) return;
    if (typeof window.__OLTO_INJECT_STYLE__ === 'function') {
      window.__OLTO_INJECT_STYLE__(STYLE_TEXT, STYLE_ID);
      return;
    }
    const parent = document.head || document.documentElement;
    if (!parent) return;
    const style = document.createElement('style');
    style.id = STYLE_ID;
    style.textContent = STYLE_TEXT;
    parent.appendChild(style);
  }

  function installPolyfill(appWindow) {
    // The one fullscreen entry of this document, or null: { element, styles, wasInBody,
    // moved, parent, nextSibling, root, monitorId, observer, windowSeen }.
    let active = null;

    function saveStyles(element) {
      return SAVED_STYLES.map((name) => ({
        name,
        value: element.style.getPropertyValue(name),
        priority: element.style.getPropertyPriority(name),
      }));
    }

    // Only properties whose value differs are written back: writing an unchanged shorthand
    // (margin, padding, background) would rewrite or drop the longhands the page set.
    function restoreStyles(element, styles) {
      for (const { name, value, priority } of styles) {
        const now = element.style.getPropertyValue(name);
        if (now === value && element.style.getPropertyPriority(name) === priority) continue;
        if (value === '') {
          element.style.removeProperty(name);
        } else {
          element.style.setProperty(name, value, priority);
        }
      }
    }

    // Moving a frame reloads it and loses its state (an embedded player starts over), so a
    // frame, or an element holding one, is styled where it stands.
    function movable(element) {
      if (element.localName === 'iframe' || element.localName === 'frame') return false;
      return typeof element.querySelector !== 'function' || !element.querySelector('iframe, frame');
    }

    function dispatchChange(element) {
      for (const type of ['fullscreenchange', 'webkitfullscreenchange']) {
        document.dispatchEvent(new Event(type, { bubbles: true }));
        element.dispatchEvent(new Event(type, { bubbles: true }));
      }
    }

    function restore(entry) {
      clearInterval(entry.monitorId);
      if (entry.observer) entry.observer.disconnect();
      entry.element.classList.remove(ELEMENT_CLASS);
      if (document.body) document.body.classList.remove(BODY_CLASS);
      restoreStyles(entry.element, entry.styles);
      // Back to the old place even when that has left the document: the element goes with
      // it, as it would have without the move. One the page took from the body stays where
      // the page put it.
      const { parent, nextSibling } = entry;
      if (!entry.moved || entry.element.parentNode !== document.body) return;
      if (nextSibling && nextSibling.parentNode === parent) {
        parent.insertBefore(entry.element, nextSibling);
      } else {
        parent.appendChild(entry.element);
      }
    }

    // Leaves fullscreen when the window has left it another way (the window manager, a
    // desktop shortcut). The window reports fullscreen only once the window manager has
    // carried out the request, which a busy desktop may take a while to do: until the
    // window has been seen fullscreen, a window that is not counts as still on its way
    // for a grace period.
    //
    // It also ends a fullscreen whose element or old place has left; the observer below
    // notices that at once in the trees it watches, the monitor anywhere else.
    function startMonitor(entry) {
      const enteredAt = Date.now();
      entry.monitorId = setInterval(() => {
        if (hasLeft(entry)) {
          leaveEntry(entry);
          return;
        }
        appWindow.isFullscreen().then(
          (fullscreen) => {
            if (active !== entry) return;
            if (fullscreen) {
              entry.windowSeen = true;
            } else if (entry.windowSeen || Date.now() - enteredAt >= MONITOR_GRACE_MS) {
              leaveEntry(entry);
            }
          },
          () => {},
        );
      }, MONITOR_MS);
    }

    // The node above: the parent, or the host of a shadow root.
    function above(node) {
      return node.parentNode || (node instanceof ShadowRoot ? node.host : null);
    }

    // Whether `node` is `ancestor` or inside it, shadow trees included.
    function within(node, ancestor) {
      for (let n = node; n; n = above(n)) {
        if (n === ancestor) return true;
      }
      return false;
    }

    // The document and every shadow root between it and `node`.
    function treesAbove(node) {
      const trees = [];
      for (let tree = node.getRootNode(); tree; ) {
        trees.push(tree);
        const host = above(tree);
        tree = host ? host.getRootNode() : null;
      }
      return trees;
    }

    function hasLeft(entry) {
      const { element, parent } = entry;
      return !element.isConnected || element.getRootNode() !== entry.root || (entry.moved && !parent.isConnected);
    }

    // A browser ends fullscreen when the element, or a node holding it, is removed, even if
    // it is put back at once: so does any removal that takes the element or its old place.
    function takesAway(records, entry) {
      return records.some((record) =>
        Array.from(record.removedNodes).some(
          (node) => within(entry.element, node) || (entry.moved && within(entry.parent, node)),
        ),
      );
    }

    // Watches the trees of the element and its old place only while it is fullscreen.
    function watchRemoval(entry) {
      if (typeof MutationObserver !== 'function') return;
      entry.observer = new MutationObserver((records) => {
        if (takesAway(records, entry) || hasLeft(entry)) leaveEntry(entry);
      });
      const trees = new Set(treesAbove(entry.element));
      if (entry.moved) treesAbove(entry.parent).forEach((tree) => trees.add(tree));
      trees.forEach((tree) => entry.observer.observe(tree, { childList: true, subtree: true }));
    }

    // The page's calls take effect in the order it made them, so the last one wins: a call
    // made while another waits for the window's answer would otherwise act on a state that
    // is about to change. Calls that pile up meanwhile are folded: only the last of them
    // reaches the window, and the ones it overtook resolve once it is done. With nothing
    // waiting, a call acts at once, so an exit clears the page's state before it returns.
    //
    // The ends that the user, the window or a removal bring about (`entry` set) end one
    // entry only if it is still the fullscreen one by their turn; a page call after them
    // decides instead.
    const line = []; // { run, entry, resolve, reject }
    let busy = false;

    function start(run) {
      busy = true;
      let result;
      try {
        result = Promise.resolve(run());
      } catch (error) {
        result = Promise.reject(error);
      }
      result.then(next, next);
      return result;
    }

    function next() {
      busy = false;
      if (line.length === 0) return;
      let last = line.length - 1;
      while (last >= 0 && line[last].entry) last--;
      const overtaken = last > 0 ? line.splice(0, last) : [];
      const call = line.shift();
      const result = start(call.run);
      result.then(call.resolve, call.reject);
      const settle = () => overtaken.forEach((c) => c.resolve());
      result.then(settle, settle);
    }

    function inTurn(run, entry) {
      if (!busy) return start(run);
      return new Promise((resolve, reject) => line.push({ run, entry, resolve, reject }));
    }

    // Ends this entry's fullscreen, unless it has ended or been replaced by its turn.
    function leaveEntry(entry) {
      if (line.some((call) => call.entry === entry)) return;
      inTurn(() => (active === entry ? leave() : undefined), entry).catch(() => {});
    }

    function notInDocument() {
      return Promise.reject(new TypeError('The element is not in the document'));
    }

    function enter(element) {
      if (!element.isConnected) return notInDocument();
      return appWindow.setFullscreen(true).then(() => {
        // Removed while the window went fullscreen: the window goes back unless another
        // element still holds it.
        if (!element.isConnected) {
          return (active ? Promise.resolve() : appWindow.setFullscreen(false)).then(notInDocument, notInDocument);
        }
        if (active && active.element === element) return;
        if (active) restore(active);
        const body = document.body;
        const root = document.documentElement;
        const wasInBody = element === root || element === body || (!!body && element.parentNode === body);
        const entry = {
          element,
          styles: saveStyles(element),
          wasInBody,
          moved: false,
          parent: null,
          nextSibling: null,
          root: null,
          monitorId: undefined,
          observer: null,
          windowSeen: false,
        };
        active = entry;
        addStyleSheet();
        element.classList.add(ELEMENT_CLASS);
        if (body) body.classList.add(BODY_CLASS);
        if (!wasInBody && body && movable(element)) {
          entry.parent = element.parentNode;
          entry.nextSibling = element.nextSibling;
          entry.moved = true;
          body.appendChild(element);
        }
        entry.root = element.getRootNode();
        startMonitor(entry);
        watchRemoval(entry);
        dispatchChange(element);
      });
    }

    function leave() {
      if (!active) return Promise.resolve();
      const entry = active;
      restore(entry);
      active = null;
      return appWindow.setFullscreen(false).then(() => dispatchChange(entry.element));
    }

    const fullscreenElement = {
      configurable: true,
      get() {
        return active ? active.element : null;
      },
    };
    const enabled = { configurable: true, get: () => true };
    Object.defineProperties(document, {
      fullscreenEnabled: enabled,
      webkitFullscreenEnabled: enabled,
      fullscreenElement,
      webkitFullscreenElement: fullscreenElement,
      webkitCurrentFullScreenElement: fullscreenElement,
    });

    function requestFullscreen() {
      const element = this;
      return inTurn(() => enter(element));
    }
    function exitFullscreen() {
      return inTurn(leave);
    }
    for (const name of ['requestFullscreen', 'webkitRequestFullscreen', 'webkitRequestFullScreen']) {
      Object.defineProperty(Element.prototype, name, { configurable: true, writable: true, value: requestFullscreen });
    }
    for (const name of ['exitFullscreen', 'webkitExitFullscreen', 'webkitCancelFullScreen']) {
      Object.defineProperty(document, name, { configurable: true, writable: true, value: exitFullscreen });
    }

    document.addEventListener(
      'keydown',
      (event) => {
        if (event.key === 'Escape' && active) leaveEntry(active);
      },
      true,
    );
  }

  install();
})();
