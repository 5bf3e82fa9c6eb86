"""Stand-ins for desktop services on the test's private session bus (python-dbusmock and
stand_ins.py), and the X11 window properties the tests read."""
import os
import subprocess
import time

import dbus
import dbusmock

from olto_harness import wait_until


def session_bus():
    return dbus.SessionBus()


def name_has_owner(name):
    bus = session_bus()
    return bool(bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", "s", [name]))


class BusMock:
    """A dbusmock service owning `name`, exporting `interface` at `path`; methods are added
    with add_method and the calls it received read with calls()."""

    def __init__(self, name, path, interface):
        self.name, self.path, self.interface = name, path, interface
        self.proc = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", name, path, interface],
                                     stdout=subprocess.DEVNULL)
        wait_until(lambda: name_has_owner(name), what="the mock service %s" % name)
        self.mock = dbus.Interface(session_bus().get_object(name, path), dbusmock.MOCK_IFACE)

    def add_method(self, method, in_sig, out_sig, code):
        self.mock.AddMethod(self.interface, method, in_sig, out_sig, code)

    def calls(self, method):
        return [call[1] for call in self.mock.GetMethodCalls(method)]

    def emit(self, signal, signature, args):
        self.mock.EmitSignal(self.interface, signal, signature, args)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
        wait_until(lambda: not name_has_owner(self.name), what="the mock service to leave the bus")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class StandIn:
    """One of the services of stand_ins.py; `control` is its test control interface."""

    def __init__(self, kind, name, path, control_interface):
        self.name = name
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "stand_ins.py"),
                                      kind])
        wait_until(lambda: name_has_owner(name), what="the stand-in %s" % name)
        self.control = dbus.Interface(session_bus().get_object(name, path), control_interface)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
        wait_until(lambda: not name_has_owner(self.name), what="the stand-in to leave the bus")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def window_property(window_id, name):
    """The value of an X11 property as xprop prints it, or None when it is not set."""
    out = subprocess.run(["xprop", "-id", str(window_id), name], capture_output=True, text=True).stdout
    if "=" not in out:
        return None
    return out.split("=", 1)[1].strip()


def sleep_past(seconds):
    """Lets a minimum spacing that the program enforces pass; never used as a wait for the
    program to have done something."""
    time.sleep(seconds)
