// The frame-link receiver: the top page's side of the frame bridge. Frames post their
// external links here; a link is taken only from a frame inside this page (never from a
// popup, an opener or another window), only right after a person's click or key press, and
// it can only be opened externally. The listener
// is in place from document start, so a frame may post before the page's own set-up: such
// links wait in a queue until set-up supplies the opener.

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

// Checked again at every delivery: the frame may have been removed while its link waited.
function routeFrameLink(source, href) {
  try {
    if (!isDescendantFrame(source)) return;
    let address;
    try {
      address = new URL(href);
    } catch (error) {
      return;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(address.protocol)) return;
    if (openFrameLink) {
      openFrameLink(address.href);
    } else {
      pendingFrameLinks.push({ source, href: address.href });
    }
  } catch (error) {
    console.error('[Olto] Failed to route frame link:', error);
  }
}

// A frame may open a link only when a person acted: a click or key press in a frame gives
// the frames above it, this page included, the engine's transient user activation for a
// few seconds. A frame that posts on its own (an advertisement, say) opens nothing.
function oltoFollowsUserAction() {
  const activation = navigator.userActivation;
  return !!activation && activation.isActive === true;
}

window.addEventListener('message', (event) => {
  const data = event.data;
  if (!data || data.type !== 'olto:frame-external-link' || typeof data.url !== 'string') return;
  if (!event.source || event.source === window) return;
  if (!oltoFollowsUserAction()) {
    console.log('[Olto] Dropped a frame link that no click or key press led to:', data.url);
    return;
  }
  routeFrameLink(event.source, data.url);
});

// Links that arrived before set-up and were never replayed leave with the page.
window.addEventListener('pagehide', () => {
  pendingFrameLinks = [];
});

// Page set-up: from now on frame links go to `opener`; the waiting ones are routed again.
function oltoOpenFrameLinksWith(opener) {
  openFrameLink = opener;
  const waiting = pendingFrameLinks;
  pendingFrameLinks = [];
  for (const { source, href } of waiting) routeFrameLink(source, href);
}
