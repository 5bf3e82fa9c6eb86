// Link helpers and sign-in navigation: tests on a link's address as written, and the one
// road by which a sign-in that asked for a new window goes on. Nothing here runs at
// injection.

function normalizeAnchorHref(rawHref) {
  return typeof rawHref === 'string' ? rawHref.trim() : '';
}

// Script links and in-page anchors belong to the page: no routing of ours applies.
function shouldBypassOltoLinkHandling(rawHref) {
  const text = normalizeAnchorHref(rawHref).toLowerCase();
  return text !== '' && (text.startsWith('javascript:') || text.startsWith('#'));
}

function canNavigateAuthUrl(url) {
  const text = normalizeAnchorHref(url).toLowerCase();
  return text !== '' && text !== 'about:blank';
}

const oltoAppleSignInHost = 'appleid.apple.com';

function isAppleAuthPopup(url, name) {
  if (name === 'AppleAuthentication') return true;
  try {
    return new URL(url, window.location.href).hostname.toLowerCase() === oltoAppleSignInHost;
  } catch (error) {
    return false;
  }
}

function navigateInCurrentWindow(url) {
  window.location.href = url;
  return window;
}

// A sign-in continues in the app's own window, where the provider's redirects end back on
// the app's site. Only the Apple sign-in needs a real popup window (its page talks to its
// opener); when the engine gives none, it too continues in place.
function openAuthNavigation(originalWindowOpen, url, name, specs) {
  const engineOpen = (...args) => originalWindowOpen.apply(window, args);
  if (isAppleAuthPopup(url, name)) {
    const popup = engineOpen(url, name, specs);
    if (popup) return popup;
  }
  if (canNavigateAuthUrl(url)) return navigateInCurrentWindow(url);
  const popup = engineOpen(url, name, specs);
  return popup || navigateInCurrentWindow(url);
}
