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
(() => {
  'use strict';
  if (window === window.top) return;
  try {
    void window.top.document;
    return;  // the window's page can reach it: the same origin
  } catch (error) {
    // out of the page's reach: another site, or an opaque origin
  }

  const apply = Reflect.apply;
  const define = Object.defineProperty;
  const describe = Object.getOwnPropertyDescriptor;
  const toText = String;
  const lowerCase = String.prototype.toLowerCase;
  const listen = EventTarget.prototype.addEventListener;
  const stopImmediately = Event.prototype.stopImmediatePropagation;
  const viewOf = describe(Document.prototype, 'defaultView').get;

  // Neither writable nor configurable: `delete` and assignments leave it in place.
  const fix = (target, name, value) => define(target, name, { value, writable: false, configurable: false, enumerable: true });
  // Replaces a method of documents, wherever the engine keeps it, with wrap(original).
  const replaceDocumentMethod = (name, wrap) => {
    for (const prototype of [Document.prototype, HTMLDocument.prototype]) {
      const own = describe(prototype, name);
      if (own && typeof own.value === 'function') fix(prototype, name, wrap(own.value));
    }
  };

  fix(window, 'alert', function alert() {});
  fix(window, 'confirm', function confirm() { return false; });
  fix(window, 'prompt', function prompt() { return null; });
  fix(window, 'print', function print() {});
  replaceDocumentMethod('execCommand', (original) => function execCommand(command, showUI, value) {
    const name = toText(command);  // once: a second reading could answer otherwise
    if (apply(lowerCase, name, []) === 'print') return false;
    return apply(original, this, [name, showUI, value]);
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
    const name = toText(type);
    if (name === 'beforeunload') return undefined;
    return apply(listen, this, [name, listener, options]);
  });
  // document.open(), and document.write() after the page has loaded, take every listener off
  // the window: ours goes back at once, ahead of anything the written page adds but handlers.
  for (const name of ['open', 'write', 'writeln']) {
    replaceDocumentMethod(name, (original) => ({
      [name](...args) {
        try {
          return apply(original, this, args);
        } finally {
          guard(apply(viewOf, this, []));
        }
      },
    })[name]);
  }
})();
