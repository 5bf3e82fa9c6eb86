// The frame-link receiver: the top page's side of the frame bridge. Frames post their
// external links here; a link is taken only from a frame inside this page (never from a
// popup, an opener or another window), and it can only be opened externally. The native
// side opens it only for a press of a person inside that frame, one link a press: the link
// goes with the frame's place in the page. The listener is in place from document start, so
// a frame may post before the page's own set-up: such links wait in a queue until set-up
// supplies the opener.

// Set by the page set-up (oltoOpenFrameLinksWith).
let openFrameLink = null;
let pendingFrameLinks = [];

function isDescendantFrame(source) {
  const walk = (parent) => {
    for (let i = 0; i < parent.frames.length; i++) {
      const frame = parent.frames[i];
      if (frame === source || walk(frame)) return true;
    }
    return false;
  };
  return walk(window);
}

// The frame elements of the page, those in open shadow roots included.
function oltoFrameElements(root, found = []) {
  for (const element of root.querySelectorAll('*')) {
    if (element instanceof HTMLIFrameElement || element instanceof HTMLFrameElement) found.push(element);
    if (element.shadowRoot) oltoFrameElements(element.shadowRoot, found);
  }
  return found;
}

function oltoFocusedElement() {
  let focused = document.activeElement;
  while (focused && focused.shadowRoot && focused.shadowRoot.activeElement) focused = focused.shadowRoot.activeElement;
  return focused;
}

// Where the frame element of this page that holds `source` sits (for a frame inside a frame,
// the outermost one's), and whether it has the keyboard focus; null when none holds it.
function frameAreaOf(source) {
  const outer = oltoOuterFrame(source);
  if (!outer) return null;
  const holds = (frame) => frame.contentWindow === outer;
  // The page's own frames first; the walk through shadow roots only for one not among them.
  const element = Array.prototype.find.call(document.querySelectorAll('iframe, frame'), holds) ||
    oltoFrameElements(document).find(holds);
  if (!element) return null;
  const place = element.getBoundingClientRect();
  const focused = oltoFocusedElement() === element;
  // Keys pressed before the frame had the focus went elsewhere.
  const since = frameFocusTimes.has(element) ? frameFocusTimes.get(element) : pageBlurredAt;
  const focusedMs = focused && since !== undefined ? Math.max(0, performance.now() - since) : 0;
  return { left: place.left, top: place.top, width: place.width, height: place.height, focused, focused_ms: focusedMs };
}

// When each frame element last took the focus, where the engine says so, and when the page
// itself last lost it (to one of its frames, say): the engine does not always announce the
// focus on a frame element.
const frameFocusTimes = new WeakMap();
let pageBlurredAt;
window.addEventListener('blur', (event) => {
  if (event.target === window) pageBlurredAt = performance.now();
});
document.addEventListener('focusin', (event) => {
  const target = event.composedPath()[0];
  if (target instanceof HTMLIFrameElement || target instanceof HTMLFrameElement) frameFocusTimes.set(target, performance.now());
}, true);

// Checked again at every delivery: the frame may have been removed while its link waited.
function routeFrameLink(source, href) {
  try {
    if (!isDescendantFrame(source)) return;
    const area = frameAreaOf(source);
    if (!area) return;
    let address;
    try {
      address = new URL(href);
    } catch (error) {
      return;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(address.protocol)) return;
    if (openFrameLink) {
      openFrameLink(address.href, area);
    } else {
      pendingFrameLinks.push({ source, href: address.href });
    }
  } catch (error) {
    console.error('[Olto] Failed to route frame link:', error);
  }
}

// Whether a person acted is for the native side to tell, from the presses it saw; the
// engine's user activation cannot (it lasts seconds, is never used up and spreads from any
// press in the window). Here a frame's links are only kept to a pace no person's clicks
// reach, so that a frame that posts in a loop costs the native side nothing.
const FRAME_LINKS_PER_SECOND = 10;
const frameLinkAllowance = new WeakMap();

function oltoOuterFrame(source) {
  let outer = source;
  while (outer.parent !== window) {
    if (outer.parent === outer) return null;
    outer = outer.parent;
  }
  return outer;
}

function withinFrameLinkPace(source) {
  const frame = oltoOuterFrame(source);
  if (!frame) return false;
  const now = performance.now();
  const last = frameLinkAllowance.get(frame) || { left: FRAME_LINKS_PER_SECOND, at: now };
  const left = Math.min(FRAME_LINKS_PER_SECOND, last.left + ((now - last.at) / 1000) * FRAME_LINKS_PER_SECOND);
  frameLinkAllowance.set(frame, { left: Math.max(0, left - 1), at: now });
  return left >= 1;
}

window.addEventListener('message', (event) => {
  const data = event.data;
  if (!data || data.type !== 'olto:frame-external-link' || typeof data.url !== 'string') return;
  if (!event.source || event.source === window) return;
  try {
    if (!withinFrameLinkPace(event.source)) {
      console.log('[Olto] Dropped a frame link posted faster than anybody clicks:', data.url);
      return;
    }
  } catch (error) {
    return;  // a frame gone while its message was on its way
  }
  routeFrameLink(event.source, data.url);
});

// Links that arrived before set-up and were never replayed leave with the page.
window.addEventListener('pagehide', () => {
  pendingFrameLinks = [];
});

// Page set-up: from now on frame links go to `opener` (address, frame area); the waiting
// ones are routed again.
function oltoOpenFrameLinksWith(opener) {
  openFrameLink = opener;
  const waiting = pendingFrameLinks;
  pendingFrameLinks = [];
  for (const { source, href } of waiting) routeFrameLink(source, href);
}
