// The frame-link receiver: the top page's side of the frame bridge. Frames post their
// external links here; a link is taken only from a frame inside this page (never from a
// popup, an opener or another window), and it can only be opened externally. The native
// side opens it only for a press of a person that landed in that frame, one link a press:
// the link goes with the frame's number (see the press targets). The listener is in place
// from document start, so a frame may post before the page's own set-up: such links wait in
// a queue until set-up supplies the opener.

// Set by the page set-up (oltoOpenFrameLinksWith).
let openFrameLink = null;
let pendingFrameLinks = [];

// Checked again at every delivery: the frame may have been removed while its link waited.
function routeFrameLink(source, href) {
  try {
    const frame = oltoFrameElementOf(source);
    if (!frame) return;
    let address;
    try {
      address = new URL(href);
    } catch (error) {
      return;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(address.protocol)) return;
    if (openFrameLink) {
      openFrameLink(address.href, oltoFrameNumber(frame));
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

// Kept per frame as a press is told: a frame cannot widen its pace by making frames of its own.
function withinFrameLinkPace(source) {
  const frame = oltoFrameElementOf(source);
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

// Page set-up: from now on frame links go to `opener` (address, frame number); the waiting
// ones are routed again.
function oltoOpenFrameLinksWith(opener) {
  openFrameLink = opener;
  const waiting = pendingFrameLinks;
  pendingFrameLinks = [];
  for (const { source, href } of waiting) routeFrameLink(source, href);
}
