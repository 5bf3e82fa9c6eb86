
// Notification and badge bridge. Runs at injection, not at "DOMContentLoaded", so that a
// site's feature tests for notifications and badging already see these replacements.
//
// window.Notification becomes a class whose notifications are desktop notifications
// ("send_notification"), and navigator.setAppBadge / clearAppBadge drive the launcher
// badge. Unread notifications count on the badge until the user's next click or key
// press in the page. The desktop does not report clicks on a notification back to us, so
// a return to the window shortly after a background notification counts as its click.
(function oltoInstallNotificationBridge() {
  const invoke = oltoNativeInvoke();
  if (!invoke) return;
  if (typeof EventTarget !== 'function' || typeof Event !== 'function') return;

  const FOCUS_CLICK_WINDOW_MS = 60000;
  const MAX_TRACKED_NOTIFICATIONS = 200;
  const BADGE_COUNT_MAX = 99999;
  const EVENT_TYPES = ['click', 'close', 'show', 'error'];

  let permVal = 'granted';
  // The page drives the badge itself (setAppBadge); notifications then do not count.
  let pageManagedBadge = false;
  // A notification-driven count is on the badge and waits for the user's next interaction.
  let autoBadgeActive = false;
  // Id to notification, in creation order (a Map keeps insertion order).
  const liveNotifications = new Map();
  let notifSeq = 0;
  // { id, createdAt } of the background notification a window focus would click.
  let pendingFocusClick = null;
  let interactionSeq = 0;

  const swallowed = (promise) => promise.then(
    () => undefined,
    () => undefined,
  );

  function isLive(notification) {
    return liveNotifications.get(notification._id) === notification;
  }

  function forget(notification) {
    liveNotifications.delete(notification._id);
    if (pendingFocusClick && pendingFocusClick.id === notification._id) pendingFocusClick = null;
  }

  function fire(notification, type) {
    notification.dispatchEvent(new Event(type));
  }

  function withdraw(id) {
    invoke('close_notification', { id }).catch((error) => {
      console.warn('[Olto] Failed to withdraw notification:', error);
    });
  }

  function clearBadge() {
    return swallowed(invoke('clear_dock_badge'));
  }

  function incrementAutoBadge() {
    if (pageManagedBadge) return Promise.resolve();
    autoBadgeActive = true;
    return swallowed(invoke('increment_dock_badge'));
  }

  window.addEventListener('focus', () => {
    interactionSeq += 1;
    const candidate = pendingFocusClick;
    pendingFocusClick = null;
    if (!candidate || Date.now() - candidate.createdAt > FOCUS_CLICK_WINDOW_MS) return;
    const notification = liveNotifications.get(candidate.id);
    if (notification) fire(notification, 'click');
  });

  function clearAutoBadge() {
    interactionSeq += 1;
    pendingFocusClick = null;
    if (pageManagedBadge || !autoBadgeActive) return;
    autoBadgeActive = false;
    clearBadge();
  }
  document.addEventListener('click', clearAutoBadge, true);
  document.addEventListener('keydown', clearAutoBadge, true);

  // Older engines cannot construct an EventTarget; a document fragment given our prototype
  // is a working event target there.
  let NotificationBase = EventTarget;
  try {
    new EventTarget();
  } catch (_) {
    NotificationBase = class extends EventTarget {
      constructor() {
        const fragment = document.createDocumentFragment();
        Object.setPrototypeOf(fragment, new.target.prototype);
        return fragment;
      }
    };
  }

  // A text cut inside a surrogate pair (a preview cut in the middle of an emoji) cannot be
  // read on the native side at all, and the whole notification would be lost; the lone
  // half is sent as U+FFFD instead. Values that are not text are sent as they are.
  function wellFormed(value) {
    if (typeof value !== 'string') return value;
    if (typeof value.toWellFormed === 'function') return value.toWellFormed();
    return value.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
  }

  function absent(value) {
    return value === undefined || value === null;
  }

  function optionOr(options, name, fallback) {
    return absent(options[name]) ? fallback : options[name];
  }

  class OltoNotification extends NotificationBase {
    constructor(title, options) {
      super();
      const opts = absent(options) ? {} : options;
      notifSeq += 1;
      const id = 'olto-' + notifSeq + '-' + Math.random().toString(36).slice(2, 10);
      let icon = opts.icon ? opts.icon : '';
      if (typeof icon === 'string' && icon.startsWith('/')) icon = window.location.origin + icon;

      this.title = title === undefined ? '' : String(title);
      this.body = optionOr(opts, 'body', '');
      this.tag = optionOr(opts, 'tag', '');
      this.data = optionOr(opts, 'data', null);
      this.dir = optionOr(opts, 'dir', 'auto');
      this.lang = optionOr(opts, 'lang', '');
      this.silent = optionOr(opts, 'silent', false);
      this.requireInteraction = optionOr(opts, 'requireInteraction', false);
      this.timestamp = optionOr(opts, 'timestamp', Date.now());
      this.icon = icon;
      Object.defineProperty(this, '_id', { value: id });
      Object.defineProperty(this, '_handlers', { value: new Map() });

      // A notification with a tag replaces the earlier ones with that tag.
      if (this.tag !== '') {
        for (const other of [...liveNotifications.values()]) {
          if (other.tag === this.tag) other.close();
        }
      }
      liveNotifications.set(id, this);
      while (liveNotifications.size > MAX_TRACKED_NOTIFICATIONS) {
        liveNotifications.values().next().value.close();
      }

      const background = typeof document.hasFocus === 'function' ? !document.hasFocus() : false;
      const createdAt = Date.now();
      const seenInteractions = interactionSeq;
      const seenNotifications = notifSeq;
      // Answers may come out of order: an older candidate goes now, not at its answer.
      pendingFocusClick = null;

      // Sent once the page's current script step is over, and only if still live then: a
      // page raising notifications in a loop would otherwise put every one of them on the
      // desktop (and hold the window on one desktop call each), although all but the last
      // few were already replaced or evicted here.
      queueMicrotask(() => {
        if (!isLive(this)) return;
        const params = {
          id,
          title: wellFormed(this.title),
          body: wellFormed(this.body),
          icon: wellFormed(this.icon),
          silent: this.silent,
        };
        invoke('send_notification', { params }).then(
          () => {
            if (!isLive(this)) {
              // Closed or replaced while the desktop was showing it.
              withdraw(id);
              return;
            }
            const unread = interactionSeq === seenInteractions;
            if (unread && notifSeq === seenNotifications && background) {
              pendingFocusClick = { id, createdAt };
            }
            fire(this, 'show');
            if (unread) incrementAutoBadge();
          },
          () => {
            if (!isLive(this)) return;
            forget(this);
            fire(this, 'error');
          },
        );
      });
    }

    close() {
      if (!isLive(this)) return;
      forget(this);
      withdraw(this._id);
      // In a later task, so that a close handler creating a notification with the same tag
      // runs only after the constructor that caused this close has finished.
      setTimeout(() => fire(this, 'close'), 0);
    }

    static requestPermission(callback) {
      if (typeof callback === 'function') callback(permVal);
      return Promise.resolve(permVal);
    }
  }

  for (const type of EVENT_TYPES) {
    Object.defineProperty(OltoNotification.prototype, 'on' + type, {
      configurable: true,
      enumerable: true,
      get() {
        return this._handlers.get(type) || null;
      },
      set(handler) {
        const previous = this._handlers.get(type);
        if (previous) this.removeEventListener(type, previous);
        if (typeof handler === 'function') {
          this._handlers.set(type, handler);
          this.addEventListener(type, handler);
        } else {
          this._handlers.delete(type);
        }
      },
    });
  }

  Object.defineProperty(OltoNotification, 'permission', {
    configurable: true,
    enumerable: true,
    get() {
      return permVal;
    },
    set(value) {
      permVal = value;
    },
  });

  function normalizeBadgeCount(count) {
    if (typeof count !== 'number' || !Number.isFinite(count)) {
      throw new TypeError('Badge count must be a finite number.');
    }
    const floor = Math.floor(count);
    return floor > 0 ? Math.min(floor, BADGE_COUNT_MAX) : null;
  }

  function setBadge(count) {
    pageManagedBadge = true;
    autoBadgeActive = false;
    return swallowed(invoke('set_dock_badge', { count }));
  }

  function setLabel(label) {
    pageManagedBadge = true;
    autoBadgeActive = false;
    return swallowed(invoke('set_dock_badge_label', { label }));
  }

  function clearAppBadge() {
    pageManagedBadge = false;
    autoBadgeActive = false;
    return clearBadge();
  }

  function setAppBadge(count) {
    // Without a count the badge is a plain mark.
    if (count === undefined) return setLabel('•');
    let normalized;
    try {
      normalized = normalizeBadgeCount(count);
    } catch (error) {
      return Promise.reject(error);
    }
    return normalized === null ? clearAppBadge() : setBadge(normalized);
  }

  try {
    Object.defineProperty(window, 'Notification', { value: OltoNotification, configurable: true, writable: true });
  } catch (_) {
    // A page that locked the property keeps its own.
  }
  try {
    Object.defineProperties(navigator, {
      setAppBadge: { value: setAppBadge, configurable: true, writable: true },
      clearAppBadge: { value: clearAppBadge, configurable: true, writable: true },
    });
  } catch (_) {
    // As above.
  }
})();
