// Clipboard repair. In this webview the usual clipboard keys do not always reach editable
// fields: copy, cut and select-all are run explicitly, and a paste that the engine did
// not perform by itself is completed at key release from the asynchronous clipboard.
// Only keys the user pressed count; events a page script dispatched are left alone.
// Nothing here runs at injection: the page set-up listener installs the handlers.

let clipboardPasteFallbackTarget = null;
let clipboardPasteFallbackArmedAt = 0;
const CLIPBOARD_PASTE_FALLBACK_TTL_MS = 5000;
const NON_TEXT_INPUT_TYPES = new Set([
  'button',
  'checkbox',
  'color',
  'file',
  'hidden',
  'image',
  'radio',
  'range',
  'reset',
  'submit',
]);

function isEditableElement(element) {
  if (!element) return false;
  return element.tagName === 'INPUT' || element.tagName === 'TEXTAREA' || element.isContentEditable === true;
}

function isTextInputElement(element) {
  if (!element || element.tagName !== 'INPUT') return false;
  const type = String(element.type || 'text').toLowerCase();
  return !NON_TEXT_INPUT_TYPES.has(type);
}

function canPasteIntoEditableElement(element) {
  if (!isEditableElement(element)) return false;
  if (element.tagName === 'INPUT') return isTextInputElement(element) && !element.disabled && !element.readOnly;
  if (element.tagName === 'TEXTAREA') return !element.disabled && !element.readOnly;
  return true;
}

function hasSelectedText() {
  const selection = window.getSelection();
  return !!selection && selection.toString().length > 0;
}

// Selects all of a field's or a content-editable element's content; false when it cannot.
function oltoSelectEditableContents(element) {
  if (typeof element.select === 'function') {
    element.select();
    return true;
  }
  const selection = window.getSelection();
  if (!selection) return false;
  const range = document.createRange();
  range.selectNodeContents(element);
  selection.removeAllRanges();
  selection.addRange(range);
  return true;
}

function oltoDisarmPasteFallback() {
  clipboardPasteFallbackTarget = null;
  clipboardPasteFallbackArmedAt = 0;
}

// A key repeat only refreshes an arming for the same field, so holding Ctrl+V after a
// completed paste never arms a second one.
function oltoArmPasteFallback(target, isRepeat) {
  if (isRepeat) {
    if (clipboardPasteFallbackTarget === target) clipboardPasteFallbackArmedAt = Date.now();
    return;
  }
  clipboardPasteFallbackTarget = target;
  clipboardPasteFallbackArmedAt = Date.now();
}

// keydown, document, capture. Never stops the key: the page still sees it.
function handleClipboardShortcut(event) {
  if (!event.isTrusted) return;
  if (!event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return;
  const key = typeof event.key === 'string' ? event.key.toLowerCase() : '';
  const focused = document.activeElement;
  switch (key) {
    case 'c':
      if (isEditableElement(focused) || hasSelectedText()) {
        document.execCommand('copy');
        event.preventDefault();
      }
      break;
    case 'x':
      if (isEditableElement(focused)) {
        document.execCommand('cut');
        event.preventDefault();
      }
      break;
    case 'v':
      // The engine's own paste (images, files, rich text) goes first; the fallback waits
      // for the key release.
      if (canPasteIntoEditableElement(focused)) oltoArmPasteFallback(focused, event.repeat);
      break;
    case 'a':
      if (isEditableElement(focused) && oltoSelectEditableContents(focused)) event.preventDefault();
      break;
    default:
      break;
  }
}

// paste, document, capture: the engine pasted by itself, so the fallback stands down.
function handlePaste(event) {
  if (!event.isTrusted) return;
  oltoDisarmPasteFallback();
}

function insertTextIntoEditableElement(element, text) {
  if (!text) return;
  if (document.execCommand('insertText', false, text)) return;
  const isTextField = isTextInputElement(element) || element.tagName === 'TEXTAREA';
  if (!isTextField || typeof element.setRangeText !== 'function') return;
  const start = typeof element.selectionStart === 'number' ? element.selectionStart : element.value.length;
  const end = typeof element.selectionEnd === 'number' ? element.selectionEnd : start;
  element.setRangeText(text, start, end, 'end');
  element.dispatchEvent(new Event('input', { bubbles: true }));
}

// keyup, document, capture, any "v" whatever the modifiers (Ctrl may already be up).
function handleClipboardPasteFallback(event) {
  if (!event.isTrusted) return;
  if (typeof event.key !== 'string' || event.key.toLowerCase() !== 'v') return;
  const target = clipboardPasteFallbackTarget;
  const armedAt = clipboardPasteFallbackArmedAt;
  oltoDisarmPasteFallback();
  if (!target || Date.now() - armedAt > CLIPBOARD_PASTE_FALLBACK_TTL_MS) return;
  if (document.activeElement !== target || !canPasteIntoEditableElement(target)) return;
  const clipboard = navigator.clipboard;
  if (!clipboard || typeof clipboard.readText !== 'function') return;
  clipboard
    .readText()
    .then((text) => insertTextIntoEditableElement(target, text))
    .catch(() => {});
}
