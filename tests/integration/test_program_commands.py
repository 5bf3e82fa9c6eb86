"""The program's own commands in the real program: the zoom a page chose comes back for its
origin after a restart, and quitting from the page saves the window state and exits with
status 0."""
import json
import urllib.parse

import pytest

from olto_harness import STATE_FILE, App, PageServer, request_close, wait_until

# Reports the page's zoom (its outer width stays in screen pixels, its inner width is in CSS
# pixels, which grow with the zoom) and the zoom the origin stored. On its first visit the
# page zooms itself through the event script's own zoom helper, as the zoom keys do.
ZOOM_PAGE = """<html><head><title>Chat</title></head><body><script>
const firstVisit = !localStorage.getItem('htmlZoom');
function report() {
  const zoom = window.innerWidth ? window.outerWidth / window.innerWidth : null;
  const state = {phase: firstVisit ? 'first' : 'again', zoom, stored: localStorage.getItem('htmlZoom')};
  fetch('/report?' + encodeURIComponent(JSON.stringify(state)));
}
window.addEventListener('load', () => {
  if (firstVisit) setZoom('150%');
  setInterval(report, 200);
});
</script></body></html>"""


def reports(server):
    return [json.loads(urllib.parse.unquote(p.split("?", 1)[1]))
            for p in server.page_requests() if p.startswith("/report?")]


def zoomed_report(server, phase):
    """The latest report of that phase, once it shows the page at 150%."""
    found = [r for r in reports(server) if r["phase"] == phase]
    if found and found[-1]["zoom"] == pytest.approx(1.5, abs=0.01):
        return found[-1]
    return None


def test_the_zoom_a_page_chose_comes_back_after_a_restart():
    with PageServer(body=ZOOM_PAGE) as server:
        with App("lifecycle", server=server) as app:
            app.visible_window()
            assert wait_until(lambda: zoomed_report(server, "first"), what="the page at 150%")["stored"] == "150%"
        server.requests.clear()
        with App("lifecycle", server=server) as app:
            app.visible_window()
            assert wait_until(lambda: zoomed_report(server, "again"), what="the stored zoom applied again")


# Quits as soon as the window is hidden, so the saved state can tell the quit's save (which
# records visibility) from the save at exit (which does not).
QUIT_PAGE = """<html><head><title>Chat</title></head><body><script>
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'hidden') window.__SHELL_INTERNALS__.invoke('quit_app', {});
});
</script></body></html>"""


def test_quit_saves_the_window_state_and_exits_with_status_0():
    with PageServer(body=QUIT_PAGE) as server:
        with App("hide-on-close", server=server) as app:
            request_close(app.visible_window())
            assert app.wait_exit() == 0
            with open(STATE_FILE) as f:
                saved = json.load(f)
            assert saved["olto"]["visible"] is False
            assert saved["olto"]["width"] > 0 and saved["olto"]["height"] > 0
