// What a frame of another origin than its window's page (another site's, or a sandboxed one)
// gets in place of the engine's dialogs: alert, confirm and prompt answer at once as
// dismissed (nothing, false, null), printing does nothing, and no "leave this page?" question
// follows its own loads. Such a frame cannot show anything over the app, nor take what a
// person types into a dialog that looks like the app's. The window's own page (the app, or a popup's page in its own window) and
// the frames of its origin keep the engine's dialogs.
//
// Not a page script: the program's engine extension runs it in every frame's window as the
// engine makes that window, before anything else can reach it (a page script is not run in
// a frame born with a javascript: address). Every window of the frame's origin gets it, so
// no frame can fetch an untouched function from a window of its own making. Whatever of the
// engine's it uses is taken here, before the page's scripts can change it, and nothing it
// does later looks anything up that the page could have replaced.
//
// A window that keeps the engine's dialogs (a popup's page, a frame of its origin) shows them
// only for itself: called for another window, or on the document of another window, they
// answer as dismissed and do nothing. Else a frame of another site would open a blank popup
// of its own origin, which keeps them, and call the popup's alert, print or document.open
// for its own window: the engine shows a window's dialogs over the window that holds it, the
// app's, whichever window's function asked.
(() => {
  'use strict';
  const own = window;
  const outOfReach = () => {
    if (own === own.top) return false;
    try {
      void own.top.document;
      return false;  // the window's page can reach it: the same origin
    } catch (error) {
      return true;  // another site, or an opaque origin
    }
  };

  const apply = Reflect.apply;
  const define = Object.defineProperty;
  const describe = Object.getOwnPropertyDescriptor;
  const lowerCase = String.prototype.toLowerCase;
  // A page's value made text as the engine would make it (a template literal throws for a
  // symbol, as the engine does, where String() would not). A guard converts each value once,
  // before it decides, and gives the engine only that text: were the engine handed the page's
  // object, it would convert it itself after the guard's checks, running the page's code (a
  // toString, a valueOf, a Symbol.toPrimitive, a getter) in the middle of its call, where the
  // page could undo what the checks saw (remove or rename a frame named as a target).
  const textOf = (value, missing) => (value === undefined ? missing : `${value}`);
  const listen = EventTarget.prototype.addEventListener;
  const stopImmediately = Event.prototype.stopImmediatePropagation;
  const viewOf = describe(Document.prototype, 'defaultView').get;

  if (!outOfReach()) {
    // The page may still replace these, as ever: only the engine's own are kept from others.
    const replace = (target, name, wrap) => {
      const engines = describe(target, name);
      if (engines && typeof engines.value === 'function') define(target, name, { ...engines, value: wrap(engines.value) });
    };
    // `this` is left out when the function is called by its bare name.
    const forOwnWindow = (self) => self === undefined || self === null || self === own;
    for (const [name, dismissed] of [['alert', undefined], ['confirm', false], ['prompt', null], ['print', undefined]]) {
      replace(own, name, (original) => ({
        [name](...args) {
          return forOwnWindow(this) ? apply(original, own, args) : dismissed;
        },
      })[name]);
    }
    for (const name of ['execCommand', 'open', 'write', 'writeln']) {
      for (const prototype of [Document.prototype, HTMLDocument.prototype]) {
        replace(prototype, name, (original) => ({
          [name](...args) {
            const view = apply(viewOf, this, []);
            return view === null || view === own ? apply(original, this, args) : undefined;
          },
        })[name]);
      }
    }
    return;
  }

  // Neither writable nor configurable: `delete` and assignments leave it in place.
  const fix = (target, name, value) => define(target, name, { value, writable: false, configurable: false, enumerable: true });
  // Replaces a method of documents, wherever the engine keeps it, with wrap(original).
  const replaceDocumentMethod = (name, wrap) => {
    for (const prototype of [Document.prototype, HTMLDocument.prototype]) {
      const engines = describe(prototype, name);
      if (engines && typeof engines.value === 'function') fix(prototype, name, wrap(engines.value));
    }
  };

  fix(window, 'alert', function alert() {});
  fix(window, 'confirm', function confirm() { return false; });
  fix(window, 'prompt', function prompt() { return null; });
  fix(window, 'print', function print() {});
  replaceDocumentMethod('execCommand', (original) => function execCommand(command, showUI, value) {
    const name = textOf(command, 'undefined');
    const text = value === undefined || value === null ? value : textOf(value);
    if (apply(lowerCase, name, []) === 'print') return false;
    return apply(original, this, [name, showUI, text]);
  });

  // The "leave this page?" question: a listener of ours, the first the window has, ends the
  // event before any of the page's can ask for it. Capturing listeners go first on the
  // window itself, so the page may add none for this event; handlers set as attributes
  // (onbeforeunload) are not capturing.
  const endBeforeUnload = function (event) {
    apply(stopImmediately, event, []);
  };
  const guard = (target) => {
    if (target) apply(listen, target, ['beforeunload', endBeforeUnload, true]);
  };
  guard(window);
  fix(EventTarget.prototype, 'addEventListener', function addEventListener(type, listener, options) {
    const name = textOf(type, 'undefined');
    if (name === 'beforeunload') return undefined;
    return apply(listen, this, [name, listener, options]);
  });

  // The windows it opens. A new window's first page takes the origin of the frame that opened
  // it, a site that no page of this web process was shown as: the engine's network process
  // takes a cookie read or a load of such a page (the frame reading the new window's cookies,
  // a frame put into it) for a forged request and has the whole web process ended, the app's
  // page in it. And a window's first page can be reached before its own address has loaded,
  // by the window itself, or by its name from a link or form aimed at it. So this frame holds
  // no window it opens: window.open (and document.open with an address) opens a web address
  // only (http or https), in a window without a name, and gives null; the page opened may
  // still reach this frame as its opener (a sign-in's answer). about:blank, javascript:,
  // data:, blob: and no address open nothing. Its parent, its top and its own frames by
  // name are sent as before.
  const engineOpen = own.open;
  const makeUrl = URL;
  const protocolOf = describe(URL.prototype, 'protocol').get;
  const hrefOf = describe(URL.prototype, 'href').get;
  const baseOf = describe(Node.prototype, 'baseURI').get;
  const documentOf = describe(own, 'document').get;
  const frameCountOf = describe(own, 'length').get;
  const nameOf = describe(own, 'name').get;
  const trim = String.prototype.trim;
  const construct = Reflect.construct;
  // Whether `name` is the engine's name of a frame inside `parent`.
  const namesFrameIn = (parent, name) => {
    const count = apply(frameCountOf, parent, []);
    for (let i = 0; i < count; i++) {
      const child = parent[i];
      try {
        if (apply(nameOf, child, []) === name) return true;
      } catch (error) {
        continue;  // another origin's frame: its name is not ours to read, nor its frames
      }
      if (namesFrameIn(child, name)) return true;
    }
    return false;
  };
  const openWindow = function open(url, target, features) {
    // Each argument made text once, in the engine's order, before anything is decided; the
    // engine is given only those texts.
    const text = textOf(url, '');
    const name = textOf(target, '_blank');
    const featureText = features === null ? '' : textOf(features, '');
    const lower = apply(lowerCase, name, []);
    // "_blank" is never a frame's name to the engine, whatever a frame calls itself.
    const framed = lower !== '_blank' && name !== '' && namesFrameIn(own, name);
    if (lower === '_self' || lower === '_parent' || lower === '_top' || framed) {
      return apply(engineOpen, own, [text, name, featureText]);
    }
    if (apply(trim, text, []) === '') return null;
    let address;
    try {
      address = construct(makeUrl, [text, apply(baseOf, apply(documentOf, own, []), [])]);
    } catch (error) {
      return null;
    }
    const scheme = apply(protocolOf, address, []);
    if (scheme !== 'http:' && scheme !== 'https:') return null;
    apply(engineOpen, own, [apply(hrefOf, address, []), '_blank', featureText]);
    return null;
  };
  // Writable, so that the page scripts can wrap it; never the engine's again.
  define(own, 'open', { value: openWindow, writable: true, configurable: false, enumerable: true });

  // document.open(), and document.write() after the page has loaded, take every listener off
  // the window: ours goes back at once, ahead of anything the written page adds but handlers.
  // document.open with an address opens a window, by the rule above.
  for (const name of ['open', 'write', 'writeln']) {
    replaceDocumentMethod(name, (original) => ({
      [name](...args) {
        if (name === 'open' && args.length > 2) return apply(openWindow, own, args);
        try {
          return apply(original, this, args);
        } finally {
          guard(apply(viewOf, this, []));
        }
      },
    })[name]);
  }
})();
