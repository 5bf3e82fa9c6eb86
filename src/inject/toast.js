// window.oltoToast(msg, action): a short message that fades out of the page's lower right
// corner. The native side calls it to tell the user how a download goes; with an action
// (a command name) the toast stays longer and a click on it sends that command.
//
// Defined only once the document has a body to hold it: a toast the native side sends
// earlier finds no function and is dropped, which is better than an error in the page.
(function () {
  'use strict';

  const SHOWN_MS = 3000;
  const SHOWN_WITH_ACTION_MS = 6000;
  const FADE_MS = 500;

  function sendCommand(command) {
    const native = window.__OLTO_NATIVE__;
    const invoke = native && native.core && native.core.invoke;
    if (typeof invoke !== 'function') return;
    invoke(command).catch(() => {});
  }

  function oltoToast(msg, action) {
    const toast = document.createElement('div');
    toast.className = 'olto-toast';
    // Only our own fixed download texts are passed in; they may carry markup.
    toast.innerHTML = msg;
    Object.assign(toast.style, {
      position: 'fixed',
      bottom: '24px',
      right: '28px',
      color: '#fff',
      fontSize: '13px',
      textAlign: 'center',
      background: 'rgba(0, 0, 0, 0.8)',
      height: '32px',
      lineHeight: '32px',
      padding: '0 12px',
      borderRadius: '8px',
      minWidth: '80px',
      maxWidth: '60vw',
      zIndex: '999999',
    });
    if (action) {
      toast.style.cursor = 'pointer';
      toast.addEventListener('click', () => sendCommand(action));
    }
    document.body.appendChild(toast);
    setTimeout(() => {
      toast.style.transition = `transform ${FADE_MS / 1000}s ease-in, opacity ${FADE_MS / 1000}s ease-in`;
      toast.style.opacity = '0';
      setTimeout(() => toast.remove(), FADE_MS);
    }, action ? SHOWN_WITH_ACTION_MS : SHOWN_MS);
  }

  document.addEventListener('DOMContentLoaded', () => {
    window.oltoToast = oltoToast;
  });
})();
