// Find in page: a small search panel in the top-right corner that highlights every
// occurrence of a text, steps through them and counts them. Ctrl+F opens it, Ctrl+G and
// Ctrl+Shift+G step, unless the page took the key for itself. It works on the page's DOM
// alone; `window.oltoFind` is its page object.
//
// Installed at document start in the main frame of windows that enable it, after the
// style injector.
(function () {
  'use strict';
  if (window.__OLTO_FIND_SCRIPT__) return;
  window.__OLTO_FIND_SCRIPT__ = true;

  const PANEL_ID = 'olto-find-panel';
  const STYLE_ID = 'olto-find-style';
  const MARK_ATTR = 'data-olto-find';
  const ACTIVE_ATTR = 'data-olto-find-active';
  const MATCH_HIGHLIGHT = 'olto-find-match';
  const ACTIVE_HIGHLIGHT = 'olto-find-active';
  const MAX_MATCHES = 1000;
  const SEARCH_DEBOUNCE_MS = 120;
  const SKIPPED_TAGS = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'INPUT', 'TEXTAREA', 'SELECT', 'OPTION']);

  // The standard values, for pages that removed the constructor.
  const NODE_FILTER =
    typeof NodeFilter === 'function' || typeof NodeFilter === 'object'
      ? NodeFilter
      : { SHOW_TEXT: 4, FILTER_ACCEPT: 1, FILTER_REJECT: 2 };

  const PANEL_CSS = `
#${PANEL_ID} {
  position: fixed; top: 14px; right: 14px; z-index: 2147483647;
  display: none; align-items: center; gap: 6px; box-sizing: border-box;
  min-width: 278px; max-width: min(420px, calc(100vw - 28px));
  padding: 8px; border-radius: 8px;
  background: rgba(255, 255, 255, 0.96);
  -webkit-backdrop-filter: blur(16px); backdrop-filter: blur(16px);
  border: 1px solid rgba(0, 0, 0, 0.12); box-shadow: 0 6px 24px rgba(0, 0, 0, 0.16);
  font: 13px system-ui, -apple-system, "Segoe UI", sans-serif; color: #1d1d1f;
}
#${PANEL_ID}[data-visible="true"] { display: flex; }
#${PANEL_ID} input {
  flex: 1; min-width: 0; height: 28px; box-sizing: border-box; padding: 0 8px;
  border: 1px solid rgba(0, 0, 0, 0.18); border-radius: 6px; outline: none;
  background: #fff; color: inherit; font: inherit;
}
#${PANEL_ID} input:focus { border-color: #0a84ff; box-shadow: 0 0 0 3px rgba(10, 132, 255, 0.3); }
#${PANEL_ID} [data-olto-find-counter] {
  min-width: 42px; text-align: center; white-space: nowrap; color: #6e6e73; font-size: 12px;
}
#${PANEL_ID} button {
  width: 28px; height: 28px; padding: 0; border: none; border-radius: 6px;
  background: transparent; color: inherit; font: inherit; cursor: pointer;
}
#${PANEL_ID} button:hover { background: rgba(0, 0, 0, 0.06); }
#${PANEL_ID} [data-olto-find-status] {
  position: absolute; left: 8px; top: 100%; margin-top: 4px; color: #d70015; font-size: 12px;
}
@media (prefers-color-scheme: dark) {
  #${PANEL_ID} { background: rgba(40, 40, 42, 0.96); color: #f5f5f7; border-color: rgba(255, 255, 255, 0.14); }
  #${PANEL_ID} input { background: #1c1c1e; border-color: rgba(255, 255, 255, 0.2); }
  #${PANEL_ID} [data-olto-find-counter] { color: #a1a1a6; }
  #${PANEL_ID} button:hover { background: rgba(255, 255, 255, 0.1); }
}
::highlight(${MATCH_HIGHLIGHT}) { background-color: rgba(255, 214, 10, 0.58); }
::highlight(${ACTIVE_HIGHLIGHT}) { background-color: rgba(255, 149, 0, 0.9); }
mark[${MARK_ATTR}] { background-color: rgba(255, 214, 10, 0.58); color: inherit; }
mark[${MARK_ATTR}][${ACTIVE_ATTR}] { background-color: rgba(255, 149, 0, 0.9); }
`;

  const state = {
    enabled: !!window.oltoConfig && window.oltoConfig.enable_find === true,
    panel: null,
    input: null,
    counter: null,
    status: null,
    matches: [],
    activeIndex: -1,
    query: '',
    truncated: false,
    domMarks: [],
    highlights: null, // the custom highlights in use for the current result, else marks
    observer: null,
    searchTimer: null,
    isOpen: false,
  };

  function snapshot() {
    return {
      enabled: state.enabled,
      isOpen: state.isOpen,
      query: state.query,
      matchCount: state.matches.length,
      activeIndex: state.activeIndex,
      truncated: state.truncated,
    };
  }

  // Panel

  function addPanelStyle() {
    if (document.getElementById(STYLE_ID)) return;
    if (typeof window.__OLTO_INJECT_STYLE__ === 'function') {
      window.__OLTO_INJECT_STYLE__(PANEL_CSS, STYLE_ID);
      return;
    }
    const style = document.createElement('style');
    style.id = STYLE_ID;
    style.textContent = PANEL_CSS;
    const parent = document.head || document.body || document.documentElement;
    if (parent) parent.appendChild(style);
  }

  function panelButton(text, label, action) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = text;
    button.title = label;
    button.setAttribute('aria-label', label);
    button.addEventListener('click', () => action());
    return button;
  }

  function onInputKeyDown(event) {
    if (event.key === 'Enter') {
      if (event.shiftKey) previous();
      else next();
    } else if (event.key === 'Escape') {
      close();
    } else {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
  }

  function ensurePanel() {
    if (state.panel) return state.panel;
    const parent = document.body || document.documentElement;
    if (!parent) return null;
    addPanelStyle();

    const panel = document.createElement('div');
    panel.id = PANEL_ID;
    panel.setAttribute('role', 'search');
    panel.setAttribute('aria-label', 'Find in page');

    const input = document.createElement('input');
    input.type = 'search';
    input.autocomplete = 'off';
    input.spellcheck = false;
    input.placeholder = 'Find';
    input.setAttribute('aria-label', 'Find in page');
    input.addEventListener('input', () => scheduleSearch(input.value));
    input.addEventListener('keydown', onInputKeyDown);

    const counter = document.createElement('span');
    counter.setAttribute('data-olto-find-counter', '');
    counter.textContent = '0/0';

    const status = document.createElement('span');
    status.setAttribute('data-olto-find-status', '');

    panel.append(
      input,
      counter,
      panelButton('<', 'Find Previous', previous),
      panelButton('>', 'Find Next', next),
      panelButton('x', 'Close Find', close),
      status
    );
    parent.appendChild(panel);
    Object.assign(state, { panel, input, counter, status });
    return panel;
  }

  function updateCounter() {
    if (!state.counter) return;
    const active = state.activeIndex >= 0 ? state.activeIndex + 1 : 0;
    state.counter.textContent = active + '/' + state.matches.length + (state.truncated ? '+' : '');
    state.status.textContent = state.query && state.matches.length === 0 ? 'No results' : '';
  }

  // Searchable text

  function isInsidePanel(node) {
    return !!state.panel && state.panel.contains(node);
  }

  function isExcludedElement(element) {
    if (element === state.panel || SKIPPED_TAGS.has(element.tagName.toUpperCase())) return true;
    if (element.isContentEditable || element.getAttribute('contenteditable') === 'true') return true;
    return element.hidden === true || element.getAttribute('aria-hidden') === 'true';
  }

  // Whether text under `element` is searchable: it and every ancestor pass. Answers are
  // kept per element for one search, so a deep page is walked up once per branch.
  function isSearchableElement(element, known) {
    if (!element) return true;
    let answer = known.get(element);
    if (answer === undefined) {
      answer = !isExcludedElement(element) && isSearchableElement(element.parentElement, known);
      known.set(element, answer);
    }
    return answer;
  }

  // Case folding that keeps track of where each folded unit came from. Lower-casing can
  // change a text's length ("İ" becomes "i" and a combining dot), so offsets found in the
  // folded text are mapped back to the original before they become ranges.
  function foldText(text) {
    const folded = text.toLocaleLowerCase();
    if (folded.length === text.length && !/[\ud800-\udfff]/.test(text)) {
      return { folded, start: null, end: null };
    }
    let out = '';
    const start = [];
    const end = [];
    let index = 0;
    for (const char of text) {
      const lower = char.toLocaleLowerCase();
      for (let k = 0; k < lower.length; k++) {
        start.push(index);
        end.push(index + char.length);
      }
      out += lower;
      index += char.length;
    }
    return { folded: out, start, end };
  }

  function foldQuery(query) {
    return foldText(query).folded;
  }

  function textNodes(root) {
    const known = new Map();
    return document.createTreeWalker(root, NODE_FILTER.SHOW_TEXT, {
      acceptNode(node) {
        return node.data && isSearchableElement(node.parentElement, known)
          ? NODE_FILTER.FILTER_ACCEPT
          : NODE_FILTER.FILTER_REJECT;
      },
    });
  }

  function collectMatches(query) {
    const needle = foldQuery(query);
    const matches = [];
    if (!needle || !document.body) return { matches, truncated: false };
    const walker = textNodes(document.body);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.data;
      const { folded, start, end } = foldText(text);
      let lastEnd = 0;
      for (let at = folded.indexOf(needle); at !== -1; at = folded.indexOf(needle, at + Math.max(needle.length, 1))) {
        const from = start ? start[at] : at;
        const to = end ? end[at + needle.length - 1] : at + needle.length;
        // Two folded hits inside one original character would overlap.
        if (from < lastEnd || to > text.length) continue;
        lastEnd = to;
        const range = document.createRange();
        range.setStart(node, from);
        range.setEnd(node, to);
        matches.push({ node, start: from, end: to, range, mark: null });
        if (matches.length >= MAX_MATCHES) return { matches, truncated: true };
      }
    }
    return { matches, truncated: false };
  }

  // Highlights

  // The engine's custom highlights: its registry and the constructor as the page has them
  // now, or nothing. Both are read once and used as read, so a page that replaces or
  // removes them in the meantime cannot make a search throw.
  function customHighlights() {
    const registry = typeof CSS !== 'undefined' ? CSS.highlights : undefined;
    const Constructor = window.Highlight;
    return registry && typeof Constructor === 'function' ? { registry, Constructor } : null;
  }

  function clearHighlights() {
    const highlights = state.highlights || customHighlights();
    state.highlights = null;
    if (highlights) {
      highlights.registry.delete(MATCH_HIGHLIGHT);
      highlights.registry.delete(ACTIVE_HIGHLIGHT);
    }
    for (const mark of document.querySelectorAll('mark[' + MARK_ATTR + ']')) {
      const parent = mark.parentNode;
      if (!parent) continue;
      parent.replaceChild(document.createTextNode(mark.textContent), mark);
      parent.normalize();
    }
    state.domMarks = [];
  }

  // Wraps each match in a mark, within a text node from its last match to its first so
  // that the offsets of the earlier ones stay valid.
  function wrapMatches(matches) {
    for (let i = matches.length - 1; i >= 0; i--) {
      const match = matches[i];
      const mark = document.createElement('mark');
      mark.setAttribute(MARK_ATTR, '');
      try {
        match.range.surroundContents(mark);
        match.mark = mark;
        state.domMarks.push(mark);
      } catch (_) {
        // Left counted, without a mark.
      }
    }
  }

  function showActive() {
    const active = state.matches[state.activeIndex];
    const highlights = state.highlights;
    if (highlights) {
      if (active) highlights.registry.set(ACTIVE_HIGHLIGHT, new highlights.Constructor(active.range));
      else highlights.registry.delete(ACTIVE_HIGHLIGHT);
    } else {
      for (const mark of state.domMarks) mark.removeAttribute(ACTIVE_ATTR);
      if (active && active.mark) active.mark.setAttribute(ACTIVE_ATTR, '');
    }
    updateCounter();
    if (!active) return;
    const target = active.mark || active.node.parentElement;
    if (target && typeof target.scrollIntoView === 'function') {
      target.scrollIntoView({ block: 'center', inline: 'nearest' });
    }
  }

  function highlightMatches() {
    if (state.matches.length === 0) return;
    const highlights = customHighlights();
    if (highlights) {
      try {
        highlights.registry.set(MATCH_HIGHLIGHT, new highlights.Constructor(...state.matches.map((m) => m.range)));
        state.highlights = highlights;
        return;
      } catch (_) {
        // Not the engine's own constructor after all: mark the matches instead.
      }
    }
    wrapMatches(state.matches);
  }

  // Watching the page while the panel is open

  function stopObserver() {
    if (state.observer) state.observer.disconnect();
    state.observer = null;
  }

  function onlyPanelChanged(mutations) {
    return mutations.every(
      (mutation) =>
        isInsidePanel(mutation.target) ||
        (mutation.type === 'childList' &&
          [...mutation.addedNodes, ...mutation.removedNodes].every((node) => node === state.panel))
    );
  }

  function startObserver() {
    stopObserver();
    if (!state.isOpen || typeof MutationObserver !== 'function' || !document.body) return;
    state.observer = new MutationObserver((mutations) => {
      if (!state.query || onlyPanelChanged(mutations)) return;
      scheduleSearch(state.query);
    });
    state.observer.observe(document.body, { childList: true, characterData: true, subtree: true });
  }

  // Searching

  function cancelScheduledSearch() {
    if (state.searchTimer !== null) clearTimeout(state.searchTimer);
    state.searchTimer = null;
  }

  function scheduleSearch(text) {
    cancelScheduledSearch();
    state.searchTimer = setTimeout(() => {
      state.searchTimer = null;
      runSearch(text);
    }, SEARCH_DEBOUNCE_MS);
  }

  function runSearch(text = state.query) {
    cancelScheduledSearch();
    state.query = String(text ?? '');
    stopObserver();
    try {
      clearHighlights();
      state.matches = [];
      state.activeIndex = -1;
      state.truncated = false;
      if (state.query) {
        const found = collectMatches(state.query);
        state.matches = found.matches;
        state.truncated = found.truncated;
        state.activeIndex = found.matches.length > 0 ? 0 : -1;
        highlightMatches();
      }
      showActive();
      return snapshot();
    } finally {
      if (state.isOpen) startObserver();
    }
  }

  function step(direction) {
    // Typing whose search is still waiting out the delay is searched first: stepping
    // through the matches of an earlier text would be undone when that search runs.
    if (state.input && state.input.value !== state.query) runSearch(state.input.value);
    const count = state.matches.length;
    if (count === 0) return snapshot();
    state.activeIndex = (state.activeIndex + direction + count) % count;
    showActive();
    return snapshot();
  }

  function next() {
    return step(1);
  }

  function previous() {
    return step(-1);
  }

  function open() {
    const panel = ensurePanel();
    if (!panel) return snapshot();
    panel.setAttribute('data-visible', 'true');
    state.isOpen = true;
    startObserver();
    const input = state.input;
    requestAnimationFrame(() => {
      input.focus();
      input.select();
    });
    if (input.value) return runSearch(input.value);
    updateCounter();
    return snapshot();
  }

  function close() {
    cancelScheduledSearch();
    state.isOpen = false;
    if (state.panel) {
      state.panel.removeAttribute('data-visible');
      // Keys go back to the page rather than to a hidden input.
      if (state.panel.contains(document.activeElement)) document.activeElement.blur();
    }
    clearHighlights();
    stopObserver();
    state.matches = [];
    state.activeIndex = -1;
    state.truncated = false;
    updateCounter();
    return snapshot();
  }

  function search(text) {
    const query = String(text ?? '');
    if (state.input) state.input.value = query;
    return runSearch(query);
  }

  function getFindShortcutAction(event) {
    if (!event || !event.ctrlKey || event.metaKey || event.altKey || typeof event.key !== 'string') return '';
    const key = event.key.toLowerCase();
    if (key === 'f') return event.shiftKey ? '' : 'open';
    if (key === 'g') return event.shiftKey ? 'previous' : 'next';
    return '';
  }

  const oltoFind = {
    open,
    close,
    next,
    previous,
    search,
    getState: snapshot,
    getFindShortcutAction,
  };
  window.oltoFind = oltoFind;

  // Bubble phase on window: the page's own handlers go first, and a page with a find of
  // its own keeps its shortcut by preventing the default.
  window.addEventListener('keydown', (event) => {
    if (event.defaultPrevented) return;
    const action = getFindShortcutAction(event);
    if (!action) return;
    event.preventDefault();
    oltoFind[action]();
  });
})();
