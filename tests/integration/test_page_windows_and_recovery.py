"""Page-requested windows and crash recovery in the real program: a page on 127.0.0.1 opens a
sized window on localhost, which the X server shows at the page's size and place under the
requested host, and which talks back to its opener; the window's own web process killed
three times within a minute is reloaded twice (the server sees each reload) and then shows
the offline page, whose Try Again asks the server again."""
import os
import signal
import time
import urllib.parse

from olto_harness import App, PageServer, wait_until, web_processes, window_geometry, windows_named, xdotool

# The engine's own window.open, kept before the page scripts set up, so the request reaches
# the native side as the page made it. The opener reports what its popup tells it.
OPENER_PAGE = """<html><head><title>Chat</title></head><body><script>
const engineOpen = window.open;
window.addEventListener('message', (e) => fetch('/report?' + encodeURIComponent(e.data + ' ' + e.origin)));
window.addEventListener('load', () => engineOpen('http://localhost:%d/sign-in', 'signin',
                                                 'width=420,height=310,left=30,top=40'));
</script></body></html>"""

# No title of its own: its window keeps the requested host as title.
POPUP_PAGE = """<html><body><script>
window.opener.postMessage('signed in as ' + window.oltoConfig.page_popup, '*');
</script>popup</body></html>"""


def reports(server):
    return [urllib.parse.unquote(p.split("?", 1)[1]) for p in server.page_requests() if p.startswith("/report?")]


def test_a_sized_window_open_becomes_a_popup_of_that_size_that_talks_to_its_opener():
    with PageServer(body=POPUP_PAGE) as popup, PageServer(body=OPENER_PAGE % popup.port) as opener:
        with App("page-windows", server=opener) as app:
            app.visible_window()
            popup_window = wait_until(lambda: windows_named("localhost", visible_only=True),
                                      what="the popup titled by its host")[0]
            wait_until(lambda: window_geometry(popup_window) == (30, 40, 420, 310),
                       what="the popup at 30,40 sized 420x310, not %r" % (window_geometry(popup_window),))
            assert wait_until(lambda: reports(opener), what="the popup's message") == [
                "signed in as true http://localhost:%d" % popup.port]
            assert popup.page_requests() == ["/sign-in"]
            assert app.running()
            assert "Failed to open requested window" not in app.stderr()
            assert "Failed to access WebKitGTK" not in app.stderr()


def test_three_crashes_within_a_minute_reload_twice_then_show_the_offline_page():
    # Kept out of the cache: the engine reloads a crashed page from its cache when it can.
    with PageServer(headers={"Cache-Control": "no-store"}) as server:
        with App("page-windows", server=server) as app:
            window = app.visible_window()
            wait_until(lambda: server.page_requests() == ["/"], what="the first load")
            for crash in (1, 2, 3):
                pid = wait_until(lambda: web_processes(app.proc.pid), what="the window's web process")[0]
                os.kill(pid, signal.SIGKILL)
                if crash < 3:
                    wait_until(lambda: len(server.page_requests()) == 1 + crash, what="reload %d" % crash)
            # The third crash shows the offline page: nothing is asked of the server...
            wait_until(lambda: web_processes(app.proc.pid), what="a web process for the offline page")
            time.sleep(2)  # room for a reload that must not come
            assert server.page_requests() == ["/", "/", "/"]
            # ...until the user presses its one button, Try Again. The press is made again
            # while the server has heard nothing: the offline page may not take keys yet.
            xdotool("windowfocus", "--sync", str(window))

            def try_again_asked():
                if len(server.page_requests()) > 3:
                    return True
                xdotool("key", "Tab", "Return")
                return False

            wait_until(try_again_asked, interval=1, what="Try Again asking the server")
            assert app.running()
