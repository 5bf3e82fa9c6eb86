"""Start-up with an embedded olto.json that does not read: the program stops at once."""
import os
import resource
import signal
import subprocess


def program(name):
    return os.path.join(os.environ["OLTO_BUILD_DIR"], "tests", name)


def no_core_dump():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def test_unreadable_configuration_aborts_with_the_readers_error(tmp_path):
    # broken-config.json leaves out the required `proxy_url`; the reader names it at the
    # closing brace on line 6.
    run = subprocess.run([program("olto-corvanta-broken-config")], cwd=tmp_path,
                         capture_output=True, text=True, timeout=120, preexec_fn=no_core_dump)
    assert run.returncode == -signal.SIGABRT, (run.returncode, run.stderr)
    assert run.stderr.startswith("Failed to parse olto config: "), run.stderr
    first_line = run.stderr.splitlines()[0]
    assert first_line == "Failed to parse olto config: missing field `proxy_url` at line 6 column 1"
    assert run.stdout == ""
