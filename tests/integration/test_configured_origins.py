"""Pages of the configured web origin may send the program's page commands; a page that has
navigated to another origin may not."""
import urllib.parse

from olto_harness import App, PageServer, wait_until

ASK = """<html><body><script>
window.__OLTO_NATIVE__.core.invoke('plugin:window|is_fullscreen', {})
  .then(v => fetch('/answer?value=' + v), e => fetch('/answer?error=' + encodeURIComponent(e)));
</script></body></html>"""


def answers(server):
    return [urllib.parse.unquote(p.split("?", 1)[1]) for p in server.page_requests() if p.startswith("/answer")]


def test_the_configured_origin_is_granted_and_another_origin_is_refused():
    leave = ASK.replace("</script>", "setTimeout(() => location.href = 'http://127.0.0.2:' + location.port + '/', 500);</script>")
    # The other origin differs only in its host: the same free port on 127.0.0.2.
    with PageServer(body=leave) as configured, PageServer(configured.port, body=ASK, host="127.0.0.2") as other:
        with App("lifecycle", server=configured):
            wait_until(lambda: answers(configured), what="the configured page's answer")
            assert answers(configured) == ["value=false"]
            wait_until(lambda: answers(other), what="the other origin's answer")
            assert answers(other) == ["error=Command plugin:window|is_fullscreen not allowed by ACL"]
