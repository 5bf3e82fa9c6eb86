"""A desktop service that is slow or hangs never freezes the program: the page's
notifications go out without the window waiting for the notification service."""
import json
import urllib.parse

import pytest

from desktop_mocks import StandIn
from olto_harness import App, PageServer, wait_until, xdotool

COUNT = 4

# Raises COUNT notifications at load and reports "/sent"; every notification reports its
# outcome, and "/settled?<outcomes>" follows once all have one. A click anywhere changes the
# page, which then reports what it reads back and how many notifications had an outcome.
PAGE = """<html><head><title>Chat</title></head><body style="margin: 0">
<button id="target" style="position: fixed; inset: 0; width: 100%%; height: 100%%">waiting</button>
<script>
const target = document.getElementById('target');
const outcomes = [];
target.addEventListener('click', () => {
  target.textContent = 'clicked';
  fetch('/clicked?' + encodeURIComponent(JSON.stringify({ text: target.textContent, settled: outcomes.length })));
});
function settle(outcome) {
  outcomes.push(outcome);
  if (outcomes.length === %d) fetch('/settled?' + encodeURIComponent(JSON.stringify(outcomes)));
}
for (let i = 0; i < %d; i++) {
  const n = new Notification('Note ' + i);
  n.onshow = () => settle('show Note ' + i);
  n.onerror = () => settle('error Note ' + i);
}
fetch('/sent');
</script></body></html>""" % (COUNT, COUNT)


def reported(server, path):
    """The JSON of the page's report to `path`, once it came."""
    for request in server.page_requests():
        if request.startswith(path + "?"):
            return json.loads(urllib.parse.unquote(request.split("?", 1)[1]))
    return None


@pytest.mark.parametrize("answers", ["3", "never"], ids=["answering-in-3s", "never-answering"])
def test_a_click_takes_effect_while_the_notification_service_has_not_answered(answers):
    titles = ["Note %d" % i for i in range(COUNT)]
    with StandIn("notifications", "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                 "org.olto.TestNotifications", args=[answers]) as service, \
            PageServer(body=PAGE) as server, App("lifecycle", server=server) as app:
        window = app.visible_window()
        wait_until(lambda: "/sent" in server.page_requests(), what="the page's notifications")
        xdotool("mousemove", "--window", str(window), "200", "200", "click", "1")
        clicked = wait_until(lambda: reported(server, "/clicked"), what="the page to see the click")
        # An ordering, not a time: the page ran the click before any notification had an
        # answer, which a window waiting on the service could not have done.
        assert clicked == {"text": "clicked", "settled": 0}

        outcomes = wait_until(lambda: reported(server, "/settled"), timeout=90, what="every notification's outcome")
        assert sorted(o.split(" ", 1)[1] for o in outcomes) == titles
        if answers == "never":
            assert all(o.startswith("error ") for o in outcomes), outcomes
        # Each reached the service once, in the order the page raised them.
        assert wait_until(lambda: list(service.control.Received()) == titles and titles,
                          what="the notifications at the service") == titles
        assert app.running()
