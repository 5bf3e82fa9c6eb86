"""Page commands in the real program: the page of the configured web origin may send them;
once it has moved to another origin (here "localhost" instead of "127.0.0.1", the same
server) it is refused."""
import json
import urllib.parse

from olto_harness import App, PageServer, wait_until

# Sends one command through the shell's internal page object, reports the outcome to the
# page server as "/outcome?<json>", then moves from the configured origin to another one.
PAGE = """<html><head><title>Chat</title></head><body><script>
const internals = window.__SHELL_INTERNALS__;
function report(outcome) {
  outcome.host = location.host;
  return fetch('/outcome?' + encodeURIComponent(JSON.stringify(outcome)));
}
internals.invoke('plugin:window|is_fullscreen', {})
  .then((value) => report({ok: true, value, label: internals.metadata.currentWindow.label}),
        (error) => report({ok: false, error}))
  .then(() => { if (location.hostname === '127.0.0.1') location.href = 'http://localhost:' + location.port + '/moved'; });
</script></body></html>"""


def outcomes(server):
    return [json.loads(urllib.parse.unquote(p.split("?", 1)[1]))
            for p in server.page_requests() if p.startswith("/outcome?")]


def test_the_configured_origin_may_send_commands_and_another_origin_may_not():
    with PageServer(body=PAGE) as server:
        with App("lifecycle", server=server) as app:
            app.visible_window()
            got = wait_until(lambda: len(outcomes(server)) >= 2 and outcomes(server),
                             what="the outcomes of both pages")
            assert got[0] == {"ok": True, "value": False, "label": "olto", "host": "127.0.0.1:%d" % server.port}
            assert got[1] == {"ok": False, "error": "Command plugin:window|is_fullscreen not allowed by ACL",
                              "host": "localhost:%d" % server.port}
