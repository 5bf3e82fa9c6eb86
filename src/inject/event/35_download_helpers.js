// The download helpers of the page set-up (step 5): the two roads of a download from the
// page. The native road sends "download_file", which fetches the address with the page's
// cookies; blob: and data: addresses, which exist only inside the page, and pages that may
// not send the command go to the engine through a hidden link instead, and the engine's
// download is saved by the window's download handler.

// A data: address's content as a blob: address of this page, or null when it is no data:
// address. The engine does not say which page started a data: download, so beside a frame of
// another site the download could be anybody's and is refused; a blob: address names the page
// that made it.
function oltoBlobAddressOf(address) {
  const head = /^data:([^,]*),/i.exec(address);
  if (!head) return null;
  const meta = head[1];
  const body = address.slice(head[0].length);
  // Percent-escapes are bytes; everything else is the text's own UTF-8.
  const encoder = new TextEncoder();
  const bytes = [];
  for (let at = 0; at < body.length; at++) {
    const code = body.charCodeAt(at);
    if (code === 0x25 && /^[0-9a-f]{2}$/i.test(body.slice(at + 1, at + 3))) {
      bytes.push(parseInt(body.slice(at + 1, at + 3), 16));
      at += 2;
    } else if (code < 0x80) {
      bytes.push(code);
    } else {
      for (const byte of encoder.encode(body[at])) bytes.push(byte);
    }
  }
  let content = Uint8Array.from(bytes);
  if (/;base64$/i.test(meta)) {
    try {
      const text = Array.from(content, (byte) => String.fromCharCode(byte)).join('');
      content = Uint8Array.from(atob(text.replace(/\s+/g, '')), (c) => c.charCodeAt(0));
    } catch (error) {
      return null;
    }
  }
  const blob = new Blob([content], { type: meta.split(';')[0] || 'text/plain' });
  const made = URL.createObjectURL(blob);
  // The engine has read it long before; the page keeps no blob it no longer needs.
  setTimeout(() => URL.revokeObjectURL(made), 60000);
  return made;
}

// Made once per document by the set-up listener, with the native handle's invoke that it
// read. The hidden links are remembered so the link click routing lets them pass.
function oltoDownloadHelpers(invoke) {
  const nativeDownloadAnchors = new WeakSet();

  function triggerNativeDownload(url, filename) {
    const link = document.createElement('a');
    link.href = oltoBlobAddressOf(String(url)) || url;
    link.download = filename || '';
    link.style.display = 'none';
    nativeDownloadAnchors.add(link);
    document.body.appendChild(link);
    link.click();
    link.remove();
  }

  function isSpecialDownload(url) {
    const text = String(url);
    return text.startsWith('blob') || text.startsWith('data');
  }

  // The click event, a third argument, plays no part: a modifier alone makes no download.
  function isDownloadRequired(url, link) {
    return !!(link && link.getAttribute('download')) || isDownloadableFile(url);
  }

  // The shell's refusal by the permission check, with or without its "Command " prefix.
  const REFUSED = /^(Command )?download_file not allowed\b/;

  function downloadFile(url, filename) {
    const params = {
      url,
      filename,
      language: getUserLanguage(),
      user_agent: navigator.userAgent,
      page_url: window.location.href,
    };
    const sent = invoke ? invoke('download_file', { params }) : Promise.reject(new Error('[Olto] native bridge unavailable'));
    // The command's own toasts tell how it went; the page adds a notice only on failure.
    return sent.then(
      () => undefined,
      (error) => {
        if (REFUSED.test(String(error))) {
          triggerNativeDownload(url, filename);
          return;
        }
        console.error('Failed to download file:', filename, error);
        showDownloadError(filename);
      },
    );
  }

  return { nativeDownloadAnchors, triggerNativeDownload, isSpecialDownload, isDownloadRequired, downloadFile };
}
