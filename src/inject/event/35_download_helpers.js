// The download helpers of the page set-up (step 5): the two roads of a download from the
// page. The native road sends "download_file", which fetches the address with the page's
// cookies; blob: and data: addresses, which exist only inside the page, and pages that may
// not send the command go to the engine through a hidden link instead, and the engine's
// download is saved by the window's download handler.

// Made once per document by the set-up listener, with the native handle's invoke that it
// read. The hidden links are remembered so the link click routing lets them pass.
function oltoDownloadHelpers(invoke) {
  const nativeDownloadAnchors = new WeakSet();

  function triggerNativeDownload(url, filename) {
    const link = document.createElement('a');
    link.href = url;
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
