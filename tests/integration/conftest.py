"""Each test of the program starts as on a first run: no window state, no last address, no
web data left by the test before it."""
import pytest

from olto_harness import forget_saved_state


@pytest.fixture(autouse=True)
def first_run():
    forget_saved_state()
    yield
