"""What a killed run leaves of the download command's downloads goes at the next start, also
when the person has meanwhile written into the name reserved for one, removed it, or put a
link there: the partial file goes by its own identity, and what the person put at the name
stays."""
import os
import signal

from download_site import DOWNLOADS, clear_folder, download_site, files
from olto_harness import DATA_DIR, App, forget_saved_state, wait_until

RECORDS = os.path.join(DATA_DIR, "downloads-under-way")
SIZE = 1 << 20
SENT = 64 * 1024

# Three downloads of the command, each held by the server after its first part.
PAGE = """<html><head><title>Chat</title></head><body><script>
for (const name of ['written.txt', 'removed.txt', 'linked.txt']) {
  window.__OLTO_NATIVE__.core.invoke('download_file',
      { params: { url: location.origin + '/hold?key=' + name + '&size=%d&send=%d', filename: name } });
}
</script></body></html>""" % (SIZE, SENT)
PLAIN = "<html><head><title>Chat</title></head><body>chat</body></html>"


def record_sizes():
    """The sizes of the records of downloads under way; a record that goes between the
    listing and the look is gone."""
    sizes = []
    for name in os.listdir(RECORDS) if os.path.isdir(RECORDS) else []:
        try:
            sizes.append(os.path.getsize(os.path.join(RECORDS, name)))
        except FileNotFoundError:
            pass
    return sizes


def test_a_killed_runs_partial_files_go_whatever_the_person_did_to_their_names():
    clear_folder()
    forget_saved_state()
    notes = os.path.join(os.environ["HOME"], "notes.txt")
    with open(notes, "w") as f:
        f.write("the person's notes")
    names = ("written.txt", "removed.txt", "linked.txt")
    with download_site() as site:
        with App("lifecycle", server=site.page(PAGE)) as app:
            app.visible_window()
            wait_until(lambda: all(len(files().get(name + ".wkdownload", b"")) == SENT for name in names),
                       what="the three bodies held in their partial files")
            # What a person does to an empty file that a download left in the folder.
            with open(os.path.join(DOWNLOADS, "written.txt"), "w") as f:
                f.write("my own words")
            os.remove(os.path.join(DOWNLOADS, "removed.txt"))
            os.remove(os.path.join(DOWNLOADS, "linked.txt"))
            os.symlink(notes, os.path.join(DOWNLOADS, "linked.txt"))
            app.proc.send_signal(signal.SIGKILL)
            app.wait_exit()
        assert sorted(name for name in files() if name.endswith(".wkdownload")) == sorted(
            name + ".wkdownload" for name in names)

        with App("lifecycle", server=site.page(PLAIN)) as app:
            app.visible_window()
            # The killed run's record goes once the start's clean-up is done; the new run's
            # own stays, empty.
            wait_until(lambda: record_sizes() == [0], what="the clean-up to end")
            assert files() == {"written.txt": b"my own words", "linked.txt": b"the person's notes"}
            assert os.readlink(os.path.join(DOWNLOADS, "linked.txt")) == notes
            assert sorted(line for line in app.stderr_lines() if "left behind" in line) == [
                "[Olto] Removed the unfinished download %s/%s that an earlier run left behind" % (DOWNLOADS, name)
                for name in sorted(names)]
    with open(notes) as f:
        assert f.read() == "the person's notes"
