// window.__OLTO_INJECT_STYLE__(css, id): puts the program's own CSS into the page.
//
// A style element is the plain road. A page whose content security policy forbids inline
// styles leaves such an element without a style sheet; the CSS then goes in as a
// constructed sheet adopted by the document, which the policy does not cover. An
// identifier that is already present is never applied again.
//
// Installed at document start in the main frame, before every script that adds styles
// (find in page, the fullscreen polyfill, the page styles).
(function () {
  'use strict';
  const INJECT_STYLE_KEY = '__OLTO_INJECT_STYLE__';
  // A second run keeps the first injector and the sheets it remembers.
  if (typeof window[INJECT_STYLE_KEY] === 'function') return;

  // Identifier -> the constructed sheet adopted for it.
  const adoptedSheets = new Map();

  // One token at a time, as the CSS tokenizer sees them where it matters here: comments
  // (unterminated ones run to the end), quoted strings with their escapes, escapes, and
  // at-keywords. A string left open is not taken as one, so its text is still scanned: an
  // import hidden behind a stray quote is found rather than missed.
  const ESCAPE = String.raw`\\(?:[0-9a-f]{1,6}[ \t\n\r\f]?|[^\n\r\f])`;
  const CSS_TOKEN = new RegExp(
    String.raw`\/\*[\s\S]*?(?:\*\/|$)` +
      String.raw`|"(?:[^"\\\n\r\f]|\\[\s\S])*"` +
      String.raw`|'(?:[^'\\\n\r\f]|\\[\s\S])*'` +
      '|' + ESCAPE +
      String.raw`|@(?:[a-z0-9_\-\u0080-\uffff]|` + ESCAPE + ')+',
    'gi'
  );
  const NAME_ESCAPE = /\\(?:([0-9a-f]{1,6})[ \t\n\r\f]?|([^\n\r\f]))/gi;

  function decodeEscapes(text) {
    return text.replace(NAME_ESCAPE, (_, hex, char) => {
      if (hex === undefined) return char;
      const codePoint = parseInt(hex, 16);
      return codePoint === 0 || codePoint > 0x10ffff ? '\ufffd' : String.fromCodePoint(codePoint);
    });
  }

  // A constructed sheet drops import rules, so CSS with one keeps the (blocked) element.
  function hasImportRule(css) {
    for (const [token] of css.matchAll(CSS_TOKEN)) {
      if (token[0] === '@' && decodeEscapes(token.slice(1)).toLowerCase() === 'import') return true;
    }
    return false;
  }

  function adoptedList() {
    return Array.from(document.adoptedStyleSheets);
  }

  // The sheet adopted for `css`, or nothing when this page cannot take one.
  function adoptSheet(css, id) {
    try {
      if (typeof CSSStyleSheet !== 'function' || !('adoptedStyleSheets' in document)) return undefined;
      if (hasImportRule(css)) return undefined;
      const sheet = new CSSStyleSheet();
      sheet.replaceSync(css);
      document.adoptedStyleSheets = adoptedList().concat(sheet);
      if (!adoptedList().includes(sheet)) return undefined;
      if (id) adoptedSheets.set(id, sheet);
      return sheet;
    } catch (_) {
      return undefined;
    }
  }

  // The sheet adopted earlier for `id`, while the document still has it.
  function rememberedSheet(id) {
    const sheet = adoptedSheets.get(id);
    if (!sheet) return undefined;
    try {
      if (adoptedList().includes(sheet)) return sheet;
    } catch (_) {
      // The list cannot be read: treat the sheet as gone.
    }
    adoptedSheets.delete(id);
    return undefined;
  }

  function injectStyle(css, id) {
    if (id) {
      const present = document.getElementById(id);
      if (present) return present;
      const sheet = rememberedSheet(id);
      if (sheet) return sheet;
    }
    const style = document.createElement('style');
    if (id) style.id = id;
    style.textContent = css;
    const parent = document.head || document.body || document.documentElement;
    if (parent) parent.appendChild(style);
    if (style.sheet) return style;
    const sheet = adoptSheet(css, id);
    if (!sheet) return style;
    style.remove();
    return sheet;
  }

  window[INJECT_STYLE_KEY] = injectStyle;
})();
