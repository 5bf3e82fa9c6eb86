// window.__OLTO_NATIVE__: the one road from the program's page scripts to the native side.
//
// The shell's own global page API stays switched off, because some sites treat its
// presence as the mark of an unofficial client. This handle keeps, under our own name and
// in the same shape, exactly what the capability document lets a page call: every command
// through core.invoke, the window commands of the current window, and opening a link with
// the desktop's default handler.
//
// Installed at document start in the main frame only, right after the scripts that run in
// every frame, so every later script of the program finds it in place.
(function () {
  'use strict';
  // A second run (the same script added twice) keeps the first handle.
  if (typeof window.__OLTO_NATIVE__ !== 'undefined') return;

  const UNAVAILABLE = '[Olto] native bridge unavailable';

  // The shell's internal object is read at every call rather than captured: pages without
  // it (no bridge in this webview) get a rejected promise, never an exception.
  function invoke(command, args, options) {
    const internals = window.__SHELL_INTERNALS__;
    if (!internals || typeof internals.invoke !== 'function') {
      return Promise.reject(new Error(UNAVAILABLE));
    }
    return internals.invoke(command, args, options);
  }

  function currentLabel() {
    const internals = window.__SHELL_INTERNALS__;
    if (internals && internals.metadata && internals.metadata.currentWindow) {
      return internals.metadata.currentWindow.label;
    }
    return undefined;
  }

  // A value of undefined is left out, so "setFullscreen()" sends the label alone.
  function windowCommand(word, value) {
    const args = { label: currentLabel() };
    if (value !== undefined) args.value = value;
    return invoke('plugin:window|' + word, args);
  }

  // Exactly the window commands the capability document grants.
  const currentWindow = Object.freeze({
    close: () => windowCommand('close'),
    startDragging: () => windowCommand('start_dragging'),
    isFullscreen: () => windowCommand('is_fullscreen'),
    setFullscreen: (value) => windowCommand('set_fullscreen', value),
    toggleMaximize: () => windowCommand('toggle_maximize'),
    maximize: () => windowCommand('maximize'),
    minimize: () => windowCommand('minimize'),
    setResizable: (value) => windowCommand('set_resizable', value),
    theme: () => windowCommand('theme'),
  });

  function getCurrentWindow() {
    return currentWindow;
  }

  function open(path, openWith) {
    return invoke('plugin:shell|open', { path, with: openWith });
  }

  const handle = Object.freeze({
    core: Object.freeze({ invoke }),
    window: Object.freeze({ getCurrentWindow }),
    shell: Object.freeze({ open }),
  });

  // A value only: not writable, enumerable or configurable, so a page can neither replace
  // nor delete it.
  Object.defineProperty(window, '__OLTO_NATIVE__', { value: handle });
})();
