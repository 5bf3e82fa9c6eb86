"""Stand-ins for desktop services on the test's private session bus (python-dbusmock and
stand_ins.py), and the X11 window properties the tests read."""
import os
import subprocess
import time

import dbus
import dbusmock

from olto_harness import wait_until

TRAY_WATCHER = "org.kde.StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"


def session_bus():
    return dbus.SessionBus()


def name_has_owner(name):
    bus = session_bus()
    return bool(bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", "s", [name]))


class _Service:
    """A service process that owns `name` on the bus while it runs."""

    def __init__(self, name, argv):
        self.name = name
        self.proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
        wait_until(lambda: name_has_owner(name), what="the service %s on the bus" % name)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
        wait_until(lambda: not name_has_owner(self.name), what="%s to leave the bus" % self.name)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class BusMock(_Service):
    """A dbusmock service owning `name`, exporting `interface` at `path`; methods are added
    with add_method and the calls it received read with calls()."""

    def __init__(self, name, path, interface):
        super().__init__(name, ["/usr/bin/python3", "-m", "dbusmock", name, path, interface])
        self.interface = interface
        self.mock = dbus.Interface(session_bus().get_object(name, path), dbusmock.MOCK_IFACE)

    def add_method(self, method, in_sig, out_sig, code):
        self.mock.AddMethod(self.interface, method, in_sig, out_sig, code)

    def calls(self, method):
        return [call[1] for call in self.mock.GetMethodCalls(method)]

    def emit(self, signal, signature, args):
        self.mock.EmitSignal(self.interface, signal, signature, args)


class StandIn(_Service):
    """One of the services of stand_ins.py; `control` is its test control interface."""

    def __init__(self, kind, name, path, control_interface, args=()):
        super().__init__(name, ["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "stand_ins.py"), kind,
                                *args])
        self.control = dbus.Interface(session_bus().get_object(name, path), control_interface)


def start_tray_watcher():
    """The stand-in tray host (stand_ins.py watcher)."""
    return StandIn("watcher", TRAY_WATCHER, "/StatusNotifierWatcher", "org.olto.TestWatcher")


class TrayItem:
    """The program's tray item as the watcher got it."""

    def __init__(self, watcher):
        [(self.service, _)] = wait_until(lambda: list(watcher.control.Registered()),
                                         what="the tray item's registration")
        bus = session_bus()
        item = bus.get_object(self.service, "/StatusNotifierItem")
        self.item = dbus.Interface(item, ITEM_INTERFACE)
        self.properties = dbus.Interface(item, dbus.PROPERTIES_IFACE)
        menu_path = self.properties.Get(ITEM_INTERFACE, "Menu")
        self.menu = dbus.Interface(bus.get_object(self.service, menu_path), MENU_INTERFACE)

    def labels(self):
        _, (root, _, children) = self.menu.GetLayout(0, -1, dbus.Array([], signature="s"))
        assert root == 0
        return [str(child[1]["label"]) for child in children]

    def click(self, label):
        _, (_, _, children) = self.menu.GetLayout(0, -1, dbus.Array([], signature="s"))
        ids = {str(child[1]["label"]): int(child[0]) for child in children}
        self.menu.Event(ids[label], "clicked", dbus.String("", variant_level=1), dbus.UInt32(0), signature="isvu")

    def activate(self):
        self.item.Activate(0, 0)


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
