// Where a person's press lands. The native side asks this page at each mouse press (which
// frame shows at that point) and at each Enter or Space (which frame holds the keyboard
// focus), before the engine hands the press to the page, and keeps the answer with the
// press. A frame's link is later opened only for a press that landed in that very frame.
//
// Frames are named by numbers that only this script hands out, kept against their elements
// in a WeakMap: a frame's page never learns them, cannot take another frame's number, and a
// removed frame takes its number with it. The page's own frames (those whose document this
// page can reach, the app's site) are looked into; a frame out of reach (another site, an
// opaque origin) is judged as a whole: everything inside it is its own.
//
// The answer also names the origin of the document where the press landed, so that a
// download or a window that document starts can be matched to it: this page's own origin, or
// the origin of the frame's own page. Every document of a frame says it is there when it
// starts (the frame bridge), and the origin of that message is the engine's word
// (`event.origin`), which no document can set for another. A document nested in the frame's
// page is not where the press landed: a frame of another site in it gets nothing from a
// press on the page around it. (Documents of one origin can act inside one another, so two
// frames of one origin are one as far as a press goes.)

const oltoFrameNumbers = new WeakMap();
let oltoLastFrameNumber = 0;
// Taken before the page's own scripts run.
const oltoPageOrigin = window.origin;
// Frame element -> the origin of the frame's own page, as it told it.
const oltoFrameOrigins = new WeakMap();

function oltoFrameNumber(element) {
  let number = oltoFrameNumbers.get(element);
  if (number === undefined) {
    number = ++oltoLastFrameNumber;
    oltoFrameNumbers.set(element, number);
  }
  return number;
}

// Elements that hold a document of their own. Compared by name: an element of a frame's
// document is not an instance of this page's classes.
function oltoIsFrameElement(element) {
  return !!element && element.namespaceURI === 'http://www.w3.org/1999/xhtml' &&
    (element.localName === 'iframe' || element.localName === 'frame' || element.localName === 'object');
}

// What `root` shows at (x, y) of its viewport, looking into open shadow roots.
function oltoElementAtPoint(root, x, y) {
  let hit = root.elementFromPoint(x, y);
  while (hit && hit.shadowRoot) {
    const inner = hit.shadowRoot.elementFromPoint(x, y);
    if (!inner || inner === hit) break;
    hit = inner;
  }
  return hit;
}

function oltoFocusedIn(root) {
  let focused = root.activeElement;
  while (focused && focused.shadowRoot && focused.shadowRoot.activeElement) focused = focused.shadowRoot.activeElement;
  return focused;
}

// The frame's document when this page can reach it; null for another site's. A frame still
// loading its page shows the empty document it starts with, and what comes is not known yet.
function oltoOwnFrameDocument(element) {
  const inner = element.contentDocument;
  if (!inner) return null;
  const wanted = element.localName === 'object' ? element.data : element.src;
  if (inner.URL === 'about:blank' && wanted && !/^about:blank(?:[?#]|$)/i.test(wanted)) return null;
  return inner;
}

// The press target of a frame element: the frame's number, whether its page is out of this
// page's reach, and the origin of its page.
function oltoFrameTarget(element) {
  const origin = oltoFrameOrigins.get(element);
  return { frame: oltoFrameNumber(element), foreign: !oltoOwnFrameDocument(element), origins: origin ? [origin] : [] };
}

// The press target of the page's own content.
function oltoPageTarget() {
  return { frame: 0, foreign: false, origins: [oltoPageOrigin] };
}

// The frame that shows at (x, y) of the top viewport (CSS pixels): the innermost one, going
// into the page's own frames only; null on the page's own content.
function oltoFrameAtPoint(x, y) {
  let root = document;
  let found = null;
  for (;;) {
    const hit = oltoElementAtPoint(root, x, y);
    if (!oltoIsFrameElement(hit)) return found;
    found = oltoFrameTarget(hit);
    const inner = oltoOwnFrameDocument(hit);
    if (!inner) return found;
    // Into the frame's own viewport: its content box starts inside its border and padding,
    // and a scaled frame shows its pixels scaled.
    const box = hit.getBoundingClientRect();
    const style = hit.ownerDocument.defaultView.getComputedStyle(hit);
    const scaleX = hit.offsetWidth > 0 && box.width > 0 ? box.width / hit.offsetWidth : 1;
    const scaleY = hit.offsetHeight > 0 && box.height > 0 ? box.height / hit.offsetHeight : 1;
    x = (x - box.left) / scaleX - hit.clientLeft - (parseFloat(style.paddingLeft) || 0);
    y = (y - box.top) / scaleY - hit.clientTop - (parseFloat(style.paddingTop) || 0);
    root = inner;
  }
}

// The frame that holds the keyboard focus, by the same rule; null when the page's own
// content has it.
function oltoFocusedFrame() {
  let root = document;
  let found = null;
  for (;;) {
    const focused = oltoFocusedIn(root);
    if (!oltoIsFrameElement(focused)) return found;
    found = oltoFrameTarget(focused);
    root = oltoOwnFrameDocument(focused);
    if (!root) return found;
  }
}

// The frame elements under `root`, those in open shadow roots included.
function oltoFrameElements(root, found = []) {
  for (const element of root.querySelectorAll('*')) {
    if (oltoIsFrameElement(element)) found.push(element);
    if (element.shadowRoot) oltoFrameElements(element.shadowRoot, found);
  }
  return found;
}

function oltoFrameElementHolding(root, frameWindow) {
  const holds = (element) => element.contentWindow === frameWindow;
  // The document's own frames first; the walk through shadow roots only when none holds it.
  return Array.prototype.find.call(root.querySelectorAll('iframe, frame, object'), holds) ||
    oltoFrameElements(root).find(holds) || null;
}

// The frame element that a frame's messages are judged by, the same one a press in that
// frame is told by: going from the top down to `source`, the first frame whose document is
// out of reach, or `source`'s own element when every frame on the way is the page's own.
// Null when `source` is no frame inside this page (a popup, an opener, a frame gone).
function oltoFrameElementOf(source) {
  const way = [];
  for (let at = source; at !== window; at = at.parent) {
    if (!at || at.parent === at) return null;
    way.unshift(at);
  }
  let root = document;
  let element = null;
  for (const frameWindow of way) {
    element = oltoFrameElementHolding(root, frameWindow);
    if (!element) return null;
    root = oltoOwnFrameDocument(element);
    if (!root) break;
  }
  return element;
}

// A frame's page says it is there, and the frame is known by its origin from then on. What a
// document inside that page says changes nothing.
window.addEventListener('message', (event) => {
  const data = event.data;
  if (!data || data.type !== 'olto:frame-here' || !event.source || event.source === window) return;
  let element;
  try {
    element = oltoFrameElementOf(event.source);
  } catch (error) {
    return;  // a frame gone while its message was on its way
  }
  if (element && element.contentWindow === event.source) oltoFrameOrigins.set(element, event.origin);
});

// The native side's questions. Fixed at document start, before the page's own scripts run.
Object.defineProperty(window, '__OLTO_PRESS_TARGET__', {
  value: Object.freeze({
    atPoint: (x, y) => JSON.stringify(oltoFrameAtPoint(x, y) || oltoPageTarget()),
    focused: () => JSON.stringify(oltoFocusedFrame() || oltoPageTarget()),
  }),
});
