// Default zoom, applied at every page load: the zoom this origin stored last, else the
// configured zoom. Once an origin has stored a zoom, the configured one no longer applies
// there.
function setDefaultZoom() {
  const stored = window.localStorage.getItem(oltoZoom.storageKey);
  if (stored) {
    setZoom(stored);
    return;
  }
  const configured = (window.oltoConfig || {}).zoom;
  if (configured && configured !== 100) setZoom(configured + '%');
}
