"""What a download saves is the content as the page sees it, on both of its roads: a body
sent with a content encoding decoded, an archive served as such as it came. One address
gives one file whichever road takes it."""
import gzip

from download_site import clear_folder, download_server, download_site, files
from olto_harness import App, forget_saved_state, wait_until

SIZE = 300000
ENCODED = "/encoded?coding=gzip&size=%d" % SIZE
ARCHIVE = "/archive?size=%d" % SIZE
# The download command ("native") and the engine's own download ("engine") of each address;
# and the command's download of an encoded body cut short.
PAGE = """<html><head><title>Chat</title></head><body>
<a id="encoded" href="%(encoded)s&road=engine" download="engine.bin">encoded</a>
<a id="archive" href="%(archive)s&road=engine" download="engine.gz">archive</a>
<script>
function save(path, filename) {
  return window.__OLTO_NATIVE__.core.invoke('download_file', { params: { url: location.origin + path, filename } })
    .then(() => 'saved', (error) => String(error))
    .then((outcome) => fetch('/outcome/' + filename + '?' + encodeURIComponent(outcome)));
}
save('%(encoded)s', 'native.bin');
save('%(archive)s', 'native.gz');
save('%(encoded)s&send=700', 'cut.bin');
// A link's download is dropped when the next click comes before it has started: the next
// link waits for the server to have seen the request of the one before.
async function click(id) {
  const link = document.getElementById(id);
  link.click();
  const seen = async () => (await (await fetch('/log')).json()).some(([path]) => path === link.getAttribute('href'));
  while (!(await seen())) await new Promise((resolve) => setTimeout(resolve, 50));
}
click('encoded').then(() => click('archive'));
</script></body></html>""" % {"encoded": ENCODED, "archive": ARCHIVE}


def test_an_encoded_body_is_saved_decoded_and_an_archive_as_it_came_on_both_roads():
    clear_folder()
    forget_saved_state()
    content = download_server.pattern(SIZE)
    whole = {"native.bin": content, "engine.bin": content}
    with download_site() as site, App("lifecycle", server=site.page(PAGE)) as app:
        app.visible_window()
        archive = site.get(ARCHIVE)
        assert gzip.decompress(archive) == content
        whole.update({"native.gz": archive, "engine.gz": archive})
        wait_until(lambda: len(site.requested("/outcome/")) == 3, what="the command's three answers")
        # Once no partial file or reserved name is left beside them, the four are final.
        wait_until(lambda: set(files()) == set(whole), what="the four downloads to end")
        assert files() == whole
        outcomes = sorted(site.requested("/outcome/"))
        assert outcomes[1:] == ["/outcome/native.bin?saved", "/outcome/native.gz?saved"]
        assert outcomes[0].startswith("/outcome/cut.bin?Failed%20to%20get%20chunk%3A%20")
