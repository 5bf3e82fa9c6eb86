// The custom context menu (page set-up step 11): on an image, a video or a link, our own
// menu offers to download it, copy its address or open it in the desktop's browser, so that
// a download from the menu goes through the program's own download road (folder, free
// names, toasts). Anywhere else the engine's own menu appears.

function oltoInstallContextMenu(invoke, helpers) {
  const MENU_CONFIG = Object.freeze({
    id: 'olto-context-menu',
    minWidth: '120px',
    borderRadius: '6px',
    fontSize: '13px',
    zIndex: '999999',
    fontFamily: "-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif",
    itemPadding: '8px 16px',
    itemLineHeight: '1.2',
    itemBorderRadius: '3px',
    itemTransition: 'background-color 0.1s ease',
  });

  const MENU_THEMES = Object.freeze({
    dark: {
      background: '#2d2d2d',
      border: '1px solid #404040',
      color: '#ffffff',
      shadow: '0 4px 16px rgba(0, 0, 0, 0.4)',
      hoverBackground: '#404040',
    },
    light: {
      background: '#ffffff',
      border: '1px solid #e0e0e0',
      color: '#333333',
      shadow: '0 4px 16px rgba(0, 0, 0, 0.15)',
      hoverBackground: '#d0d0d0',
    },
  });

  // The address of the first url() in an inline background image, without its quotes.
  function backgroundImageUrl(element) {
    const match = /url\(\s*(['"]?)(.*?)\1\s*\)/.exec((element.style && element.style.backgroundImage) || '');
    return match ? match[2] : '';
  }

  // { kind: 'image' | 'video', url } for the element under the pointer, or null.
  function mediaUnder(target) {
    if (target.tagName === 'IMG') return { kind: 'image', url: target.src };
    if (target.tagName === 'VIDEO') return { kind: 'video', url: target.src || target.currentSrc };
    const own = backgroundImageUrl(target);
    if (own) return { kind: 'image', url: own };
    const styled = target.closest('[style*="background-image"]');
    const inherited = styled ? backgroundImageUrl(styled) : '';
    return inherited ? { kind: 'image', url: inherited } : null;
  }

  const { downloadFile, triggerNativeDownload, isSpecialDownload } = helpers;
  const chinese = isChineseLanguage();
  const menuTexts = chinese
    ? { downloadImage: '下载图片', downloadVideo: '下载视频', downloadFile: '下载文件', copyAddress: '复制地址', openInBrowser: '浏览器打开' }
    : { downloadImage: 'Download Image', downloadVideo: 'Download Video', downloadFile: 'Download File', copyAddress: 'Copy Address', openInBrowser: 'Open in Browser' };

  // Media addresses can come from inline styles, so they may still be relative. A
  // scheme-relative "//host/x" is resolved like any other relative form, so it keeps its
  // host.
  function absoluteAddress(url) {
    if (url.startsWith('/') && !url.startsWith('//')) return window.location.origin + url;
    if (url.startsWith('http') || url.startsWith('data:') || url.startsWith('blob:')) return url;
    return new URL(url, window.location.href).href;
  }

  function downloadImage(url) {
    const address = absoluteAddress(url);
    const filename = getFilenameFromUrl(address) || 'image';
    if (isSpecialDownload(address)) triggerNativeDownload(address, filename);
    else downloadFile(address, filename);
  }


  function openInBrowser(url) {
    if (invoke) invoke('plugin:shell|open', { path: url }).catch(() => {});
  }

  function itemsFor(media, link) {
    if (media) {
      return [
        [media.kind === 'video' ? menuTexts.downloadVideo : menuTexts.downloadImage, () => downloadImage(media.url)],
        [menuTexts.copyAddress, () => oltoCopyText(media.url)],
        [menuTexts.openInBrowser, () => openInBrowser(media.url)],
      ];
    }
    const items = [];
    if (isDownloadableFile(link.href)) {
      items.push([menuTexts.downloadFile, () => downloadFile(link.href, getFilenameFromUrl(link.href))]);
    }
    items.push([menuTexts.copyAddress, () => oltoCopyText(link.href)]);
    items.push([menuTexts.openInBrowser, () => openInBrowser(link.href)]);
    return items;
  }

  function hideMenu() {
    const menu = document.getElementById(MENU_CONFIG.id);
    if (menu) menu.style.display = 'none';
  }

  // Made anew each time, so its theme follows the current colour scheme.
  function showMenu(items, x, y) {
    const old = document.getElementById(MENU_CONFIG.id);
    if (old) old.remove();
    const theme = window.matchMedia('(prefers-color-scheme: dark)').matches ? MENU_THEMES.dark : MENU_THEMES.light;
    const menu = document.createElement('div');
    menu.id = MENU_CONFIG.id;
    Object.assign(menu.style, {
      position: 'fixed',
      background: theme.background,
      border: theme.border,
      boxShadow: theme.shadow,
      color: theme.color,
      borderRadius: MENU_CONFIG.borderRadius,
      minWidth: MENU_CONFIG.minWidth,
      fontFamily: MENU_CONFIG.fontFamily,
      fontSize: MENU_CONFIG.fontSize,
      zIndex: MENU_CONFIG.zIndex,
      padding: '4px 0',
      userSelect: 'none',
    });
    for (const [text, action] of items) {
      const item = document.createElement('div');
      item.textContent = text;
      Object.assign(item.style, {
        padding: MENU_CONFIG.itemPadding,
        lineHeight: MENU_CONFIG.itemLineHeight,
        borderRadius: MENU_CONFIG.itemBorderRadius,
        transition: MENU_CONFIG.itemTransition,
        fontWeight: '400',
        whiteSpace: 'nowrap',
        margin: '2px 4px',
        cursor: 'pointer',
        userSelect: 'none',
      });
      item.addEventListener('mouseenter', () => { item.style.background = theme.hoverBackground; });
      item.addEventListener('mouseleave', () => { item.style.background = 'transparent'; });
      item.addEventListener('click', (event) => {
        event.preventDefault();
        event.stopPropagation();
        // Hidden first: an action that fails must not leave the menu standing.
        hideMenu();
        action();
      });
      menu.appendChild(item);
    }
    document.body.appendChild(menu);
    menu.style.left = x + 'px';
    menu.style.top = y + 'px';
    menu.style.display = 'block';
    const box = menu.getBoundingClientRect();
    if (box.right > window.innerWidth) menu.style.left = x - box.width + 'px';
    if (box.bottom > window.innerHeight) menu.style.top = y - box.height + 'px';
  }

  document.addEventListener('contextmenu', (event) => {
    const target = event.target;
    if (!(target instanceof Element)) return;
    const media = mediaUnder(target);
    const anchor = media ? null : target.closest('a');
    const link = anchor && anchor.getAttribute('href') ? anchor : null;
    if (!media && !link) return;
    event.preventDefault();
    event.stopPropagation();
    showMenu(itemsFor(media, link), event.clientX, event.clientY);
  }, true);
  document.addEventListener('click', hideMenu);
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') hideMenu();
  });
}
