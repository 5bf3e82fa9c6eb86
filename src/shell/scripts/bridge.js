// The shell's internal page object, window.__SHELL_INTERNALS__: invoke() for page commands
// and the label of the window showing the page. Installed at document start in the main
// frame's page world, before any script of the program.
//
// The page world cannot reach the native message channel: it exists only in the shell's
// own script world, whose script (bridge_channel.js) runs in the main frame alone. Requests
// cross to it as DOM events on this window, carrying JSON text, and answers come back the
// same way. A frame from another origin cannot dispatch events on this window, and no
// frame can enter the shell's script world, so subframes have no road to the channel.
//
// The window label comes from the shell with the channel's "ready": webviews of one window
// family share their page scripts, so no label can be written into the script itself.
//
// The shell calls this function with its settings: { events: { request, answer, hello,
// ready } }.
(function (config) {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__SHELL_INTERNALS__')) return;

  // Taken now, before page scripts run, so that a page replacing these globals later
  // cannot break or observe the shell's own traffic by accident.
  const NativeCustomEvent = window.CustomEvent;
  const NativePromise = window.Promise;
  const dispatch = window.dispatchEvent.bind(window);
  const listen = window.addEventListener.bind(window);
  const unlisten = window.removeEventListener.bind(window);
  const stringify = JSON.stringify;
  const parse = JSON.parse;

  const pending = new Map();
  let nextId = 1;
  let label;
  // Requests wait here until the channel has said that it is listening and knows which
  // window this page is in.
  let channelReady = false;
  const waiting = [];

  // The channel takes a request by cancelling its event. One that nobody took never gets
  // an answer: document.open() (a page rewriting itself, or an opener writing into its blank
  // popup) erases every listener of the window, the channel's included.
  function send(text) {
    if (!channelReady) {
      waiting.push(text);
      return;
    }
    const taken = !dispatch(new NativeCustomEvent(config.events.request, { detail: text, cancelable: true }));
    if (taken) return;
    let id;
    try {
      id = parse(text).id;
    } catch (_) {
      return;
    }
    const entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    entry.reject('The shell is not listening to this document any more (it was rewritten with document.open)');
  }

  function onReady(event) {
    if (channelReady || typeof event.detail !== 'string') return;
    try {
      label = parse(event.detail).label;
    } catch (_) {
      return;
    }
    channelReady = true;
    waiting.splice(0).forEach(send);
  }

  function onAnswer(event) {
    if (typeof event.detail !== 'string') return;
    let answer;
    try {
      answer = parse(event.detail);
    } catch (_) {
      return;
    }
    const entry = answer && pending.get(answer.id);
    if (!entry) return;
    pending.delete(answer.id);
    if (answer.ok) {
      entry.resolve(answer.value);
    } else {
      entry.reject(answer.error);
    }
  }

  // Listening again is harmless, and brings the listeners back after document.open().
  function listenToTheChannel() {
    unlisten(config.events.ready, onReady);
    unlisten(config.events.answer, onAnswer);
    listen(config.events.ready, onReady);
    listen(config.events.answer, onAnswer);
  }
  listenToTheChannel();

  // `options` is part of the call shape that page code uses; no command of this shell
  // reads per-call options, so nothing of it is sent.
  function invoke(command, args, options) {
    void options;
    return new NativePromise((resolve, reject) => {
      let text;
      const id = nextId++;
      try {
        text = stringify({ id, command: String(command), args: args === undefined ? {} : args });
      } catch (error) {
        reject(String(error && error.message ? error.message : error));
        return;
      }
      pending.set(id, { resolve, reject });
      listenToTheChannel();
      send(text);
    });
  }

  const currentWindow = Object.freeze({
    get label() {
      return label;
    },
  });
  const internals = Object.freeze({ invoke, metadata: Object.freeze({ currentWindow }) });
  Object.defineProperty(window, '__SHELL_INTERNALS__', {
    value: internals,
    writable: false,
    enumerable: false,
    configurable: false,
  });

  dispatch(new NativeCustomEvent(config.events.hello));
})
