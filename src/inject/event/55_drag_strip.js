// The drag strip of a window without decorations: a band across the top of the page that
// moves the window as a title bar does (its look comes with the page styles). The page set-up
// installs it.

const OLTO_DRAG_STRIP_ID = 'olto-top-dom';

// Creates the strip under an immersive header and wires whichever strip the document has,
// ours or one the page made itself. The window commands are not awaited.
function oltoInstallDragStrip(appWindow) {
  let strip = document.getElementById(OLTO_DRAG_STRIP_ID);
  if (!strip && hasImmersiveHeader() && document.body) {
    strip = document.createElement('div');
    strip.id = OLTO_DRAG_STRIP_ID;
    document.body.appendChild(strip);
  }
  if (!strip || !appWindow) return;
  const ignore = () => {};
  strip.addEventListener('touchstart', () => {
    appWindow.startDragging().catch(ignore);
  });
  strip.addEventListener('mousedown', (event) => {
    event.preventDefault();
    // The primary button alone, and not the second press of a double click (which
    // toggles fullscreen instead).
    if (event.buttons === 1 && event.detail !== 2) appWindow.startDragging().catch(ignore);
  });
  strip.addEventListener('dblclick', () => {
    toggleNativeFullscreen(appWindow);
  });
}
