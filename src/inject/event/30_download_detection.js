// Download detection: which addresses are files to save rather than pages to show, the
// language of the page's download notices, and the notice for a failed download. Nothing
// here runs at injection.

// Extensions that mark a download. Formats a page can show itself (json, xml, js, css,
// html and the like) are left out on purpose: those links stay pages.
const DOWNLOADABLE_FILE_EXTENSIONS = Object.freeze({
  documents: ['pdf', 'doc', 'docx', 'xls', 'xlsx', 'ppt', 'pptx', 'txt', 'rtf', 'odt', 'ods', 'odp', 'pages',
    'numbers', 'key', 'epub', 'mobi'],
  archives: ['zip', 'rar', '7z', 'tar', 'gz', 'gzip', 'bz2', 'xz', 'lzma', 'deb', 'rpm', 'pkg', 'msi', 'exe',
    'dmg', 'apk', 'ipa'],
  data: ['csv', 'sql', 'db', 'sqlite'],
  scripts: ['sh', 'bat', 'ps1'],
  fonts: ['ttf', 'otf', 'woff', 'woff2', 'eot'],
  design: ['ai', 'psd', 'sketch', 'fig', 'xd'],
  system: ['iso', 'img', 'bin', 'torrent', 'jar', 'war', 'indd', 'fla', 'swf', 'raw'],
});
const ALL_DOWNLOADABLE_EXTENSIONS = Object.values(DOWNLOADABLE_FILE_EXTENSIONS).flat();

// Media the webview shows by itself: never a download by the address alone, whatever the
// query says.
const PREVIEWABLE_MEDIA_EXTENSIONS = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'tiff', 'tif', 'avif',
  'heic', 'heif', 'mp4', 'webm', 'mov', 'm4v', 'mkv', 'avi', 'ogv', 'mp3', 'wav', 'ogg', 'flac', 'aac', 'm4a'];

const DOWNLOAD_PATH_PATTERNS = ['/download/'];

function getUserLanguage() {
  return navigator.language || navigator.userLanguage;
}

// The same test as the native download texts, so the page's notices and the toasts agree.
function isChineseLanguage(language = getUserLanguage()) {
  return !!language && (language.startsWith('zh') || /CN|TW|HK/.test(language));
}

// Told as a desktop notification when the page may show one, else on the console.
function showDownloadError(filename) {
  const chinese = isChineseLanguage();
  const message = (chinese ? '下载失败: ' : 'Download failed: ') + filename;
  if (typeof Notification === 'function' && Notification.permission === 'granted') {
    new Notification(chinese ? '下载错误' : 'Download Error', { body: message });
  } else {
    console.error(message);
  }
}

// The text after the last "." of the whole lower-cased path ("" without one, or for an
// address that does not parse). A dot in an earlier segment gives a text with a slash,
// which matches no table entry.
function getExtension(url) {
  try {
    const path = new URL(url).pathname.toLowerCase();
    const dot = path.lastIndexOf('.');
    return dot === -1 ? '' : path.slice(dot + 1);
  } catch (error) {
    return '';
  }
}

function isPreviewableMedia(url) {
  return PREVIEWABLE_MEDIA_EXTENSIONS.includes(getExtension(url));
}

function isDownloadableFile(url) {
  if (isPreviewableMedia(url)) return false;
  let address;
  try {
    address = new URL(url);
  } catch (error) {
    return false;
  }
  if (address.searchParams.has('download') || address.searchParams.has('attachment')) return true;
  const path = address.pathname.toLowerCase();
  return ALL_DOWNLOADABLE_EXTENSIONS.includes(getExtension(url)) ||
    DOWNLOAD_PATH_PATTERNS.some((pattern) => path.includes(pattern));
}
