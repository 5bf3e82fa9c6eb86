// The native end of the page bridge, run at document start in the main frame only, in the
// shell's own script world: the only place where the native message channel exists. It
// takes requests from the page world's __SHELL_INTERNALS__ (bridge.js), posts them with the
// page's own address, and hands each answer back.
//
// The shell calls this function with its settings: { channel, events: { request, answer,
// hello, ready } }.
(function (config) {
  'use strict';
  const channel = window.webkit.messageHandlers[config.channel];

  function answer(id, reply) {
    const detail = JSON.stringify({ id, ok: reply.ok === true, value: reply.value, error: reply.error });
    window.dispatchEvent(new CustomEvent(config.events.answer, { detail }));
  }

  window.addEventListener(config.events.request, (event) => {
    if (typeof event.detail !== 'string') return;
    let request;
    try {
      request = JSON.parse(event.detail);
    } catch (_) {
      return;
    }
    if (!request || typeof request.id !== 'number' || typeof request.command !== 'string') return;
    const message = JSON.stringify({ command: request.command, args: request.args, url: location.href });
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
  });

  function announce() {
    window.dispatchEvent(new CustomEvent(config.events.ready));
  }
  window.addEventListener(config.events.hello, announce);
  announce();
})
