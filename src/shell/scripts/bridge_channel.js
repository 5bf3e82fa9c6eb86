// The native end of the page bridge, run at document start in the main frame only, in the
// shell's own script world: the only place where the native message channel exists. It
// takes requests from the page world's __SHELL_INTERNALS__ (bridge.js), posts them with
// the page's own address and the webview's number, and hands each answer back.
//
// Webviews of one window family (a window and the windows its pages opened) share this
// script and the channel, so the shell tells each document which webview it is in, once
// the document is committed: it calls the function named `identify` (or, should that come
// first, leaves the identity under the name `identity`). Requests wait until then.
//
// The shell calls this function with its settings: { channel, identify, identity,
// events: { request, answer, hello, ready } }.
(function (config) {
  'use strict';
  const channel = window.webkit.messageHandlers[config.channel];
  let identity = null;
  const waiting = [];

  function answer(id, reply) {
    const detail = JSON.stringify({ id, ok: reply.ok === true, value: reply.value, error: reply.error });
    window.dispatchEvent(new CustomEvent(config.events.answer, { detail }));
  }

  function post(request) {
    const message = JSON.stringify({
      view: identity.view,
      command: request.command,
      args: request.args,
      url: location.href,
    });
    channel.postMessage(message).then(
      (text) => {
        let reply = null;
        try {
          reply = JSON.parse(text);
        } catch (_) {
          // Falls through to the refusal below.
        }
        if (!reply || typeof reply !== 'object') {
          reply = { ok: false, error: 'The shell sent no answer for ' + request.command };
        }
        answer(request.id, reply);
      },
      (error) => answer(request.id, { ok: false, error: String(error && error.message ? error.message : error) }));
  }

  function onRequest(event) {
    if (typeof event.detail !== 'string') return;
    event.preventDefault();  // taken: the page's side waits for the answer
    let request;
    try {
      request = JSON.parse(event.detail);
    } catch (_) {
      return;
    }
    if (!request || typeof request.id !== 'number' || typeof request.command !== 'string') return;
    if (identity) {
      post(request);
    } else {
      waiting.push(request);
    }
  }

  function announce() {
    if (!identity) return;
    const detail = JSON.stringify({ label: identity.label });
    window.dispatchEvent(new CustomEvent(config.events.ready, { detail }));
  }
  // Listening again is harmless, and brings the listeners back after document.open(),
  // which erases them: the shell identifies the document again when it may have been.
  function listen() {
    window.removeEventListener(config.events.request, onRequest);
    window.removeEventListener(config.events.hello, announce);
    window.addEventListener(config.events.request, onRequest);
    window.addEventListener(config.events.hello, announce);
  }
  listen();

  function identify(given) {
    listen();
    if (identity) {
      announce();
      return;
    }
    identity = given;
    window[config.identity] = given;
    waiting.splice(0).forEach(post);
    announce();
  }
  window[config.identify] = identify;
  if (window[config.identity]) identify(window[config.identity]);
})
