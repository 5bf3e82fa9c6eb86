"""A loaded machine's pause after every listing of a folder, for reproducing races of the tests
by hand: with this folder on PYTHONPATH, os.listdir and os.scandir (and so Path.iterdir, glob
and os.walk, which list through them) sleep OLTO_LISTING_PAUSE seconds (0.03 by default) after
the listing and before the caller gets to look at what it names. Never part of the suite."""
import os

_PAUSE = float(os.environ.get("OLTO_LISTING_PAUSE", "0.03"))
_listdir, _scandir = os.listdir, os.scandir


def _pause():
    # time is imported late: sitecustomize runs before much of the interpreter is set up.
    import time
    time.sleep(_PAUSE)


def listdir(*args, **kwargs):
    names = _listdir(*args, **kwargs)
    _pause()
    return names


class _Listed:
    """What os.scandir returns, its entries read whole before the pause."""

    def __init__(self, entries):
        self._entries = iter(entries)

    def __iter__(self):
        return self

    def __next__(self):
        return next(self._entries)

    def close(self):
        pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        pass


def scandir(*args, **kwargs):
    with _scandir(*args, **kwargs) as found:
        entries = list(found)
    _pause()
    return _Listed(entries)


os.listdir, os.scandir = listdir, scandir
