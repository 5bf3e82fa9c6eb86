// File names from addresses, for downloads the page starts: the address's last path
// segment, decoded when that gives a plain file name, else a generated image name.

// A percent-decoded path segment, or the segment as written when decoding fails or would
// give characters that a file name must not hold (separators, reserved or invisible ones).
function decodeFilenameSegment(segment) {
  let decoded;
  try {
    decoded = decodeURIComponent(segment);
  } catch (error) {
    return segment;
  }
  return /[\\/:*?"<>|\p{Cc}\p{Cf}]/u.test(decoded) ? segment : decoded;
}

// "jpg", "png", ... for a generated name: from a data:image address its own type, else a
// guess from the words in the address.
function oltoImageExtension(url) {
  const text = String(url);
  if (text.startsWith('data:image/')) {
    const type = text.slice('data:image/'.length).split(/[;,]/)[0].split('+')[0];
    return type === 'jpeg' ? 'jpg' : type;
  }
  if (text.includes('jpg') || text.includes('jpeg')) return 'jpg';
  for (const kind of ['png', 'gif', 'webp', 'svg']) {
    if (text.includes(kind)) return kind;
  }
  return 'png';
}

function oltoGeneratedImageName(extension) {
  return 'image-' + new Date().toISOString().replace(/[:.]/g, '-') + '.' + extension;
}

function getFilenameFromUrl(url) {
  let path;
  try {
    path = new URL(url).pathname;
  } catch (error) {
    return oltoGeneratedImageName('png');
  }
  const name = decodeFilenameSegment(path.slice(path.lastIndexOf('/') + 1));
  if (name && name.includes('.')) return name;
  return oltoGeneratedImageName(oltoImageExtension(url));
}
