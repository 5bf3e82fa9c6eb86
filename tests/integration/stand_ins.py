"""Stand-in desktop services for tests on a private session bus, each complete before it
takes its bus name (unlike a dbusmock service, whose methods are added after): run as
`stand_ins.py watcher`, `stand_ins.py shortcuts-portal` or `stand_ins.py notifications
<seconds|never>`; it serves until terminated.

watcher: an org.kde.StatusNotifierWatcher that records the items registered with it; its
control interface ("org.olto.TestWatcher") gives them back with Registered.

shortcuts-portal: a desktop portal offering only GlobalShortcuts. It answers every request
with a successful Response on the request object the caller names, remembers the shortcuts
bound, and its control interface ("org.olto.TestPortal") sends Activated and Deactivated for
a bound shortcut with Press and Release.

notifications: an org.freedesktop.Notifications service that answers each call the given
number of seconds after it came (or never), without holding up the calls after it; its
control interface ("org.olto.TestNotifications") gives the titles of the notifications
received, in order, with Received, and how many calls it has answered with Answered."""
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
CONTROL = "org.olto.TestPortal"


def emit(bus, path, interface, member, signature, args):
    message = dbus.lowlevel.SignalMessage(path, interface, member)
    message.append(*args, signature=signature)
    bus.send_message(message)


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.session = None
        self.bound = []

    def respond(self, sender, token, results):
        path = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)
        # After the method's own reply, as a real portal answers.
        GLib.idle_add(lambda: emit(self.bus, path, "org.freedesktop.portal.Request", "Response", "ua{sv}",
                                   [dbus.UInt32(0), results]) and False)
        return dbus.ObjectPath(path)

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        self.session = "%s/session/%s/%s" % (PATH, sender[1:].replace(".", "_"), options["session_handle_token"])
        return self.respond(sender, options["handle_token"], {"session_handle": dbus.String(self.session)})

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent_window, options, sender=None):
        self.bound = [(str(sid), str(props.get("preferred_trigger", ""))) for sid, props in shortcuts]
        return self.respond(sender, options["handle_token"], {"shortcuts": dbus.Array(shortcuts, signature="(sa{sv})")})

    @dbus.service.method(CONTROL, in_signature="", out_signature="a(ss)")
    def Bound(self):
        return self.bound

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def Press(self, shortcut_id):
        self.signal("Activated", shortcut_id)

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def Release(self, shortcut_id):
        self.signal("Deactivated", shortcut_id)

    def signal(self, member, shortcut_id):
        emit(self.bus, PATH, SHORTCUTS, member, "osta{sv}",
             [dbus.ObjectPath(self.session), shortcut_id, dbus.UInt64(0), dbus.Dictionary({}, signature="sv")])


class Watcher(dbus.service.Object):
    NAME = "org.kde.StatusNotifierWatcher"

    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []

    @dbus.service.method(NAME, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        self.items.append((str(service), str(sender)))

    @dbus.service.method("org.olto.TestWatcher", in_signature="", out_signature="a(ss)")
    def Registered(self):
        return self.items


class Notifications(dbus.service.Object):
    NAME = "org.freedesktop.Notifications"

    def __init__(self, bus, delay):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.delay = delay
        self.received = []
        self.answered = 0

    def answer_later(self, reply, value):
        if self.delay is None:
            return

        def answer():
            self.answered += 1
            reply(value)
            return False

        GLib.timeout_add(int(self.delay * 1000), answer)

    @dbus.service.method(NAME, in_signature="", out_signature="as", async_callbacks=("reply", "error"))
    def GetCapabilities(self, reply, error):
        self.answer_later(reply, ["body"])

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u", async_callbacks=("reply", "error"))
    def Notify(self, app_name, replaces_id, icon, summary, body, actions, hints, timeout, reply, error):
        self.received.append(str(summary))
        self.answer_later(reply, dbus.UInt32(len(self.received)))

    @dbus.service.method("org.olto.TestNotifications", in_signature="", out_signature="as")
    def Received(self):
        return self.received

    @dbus.service.method("org.olto.TestNotifications", in_signature="", out_signature="u")
    def Answered(self):
        return self.answered


if __name__ == "__main__":
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    if sys.argv[1] == "notifications":
        kept, name = Notifications(bus, None if sys.argv[2] == "never" else float(sys.argv[2])), Notifications.NAME
    else:
        service, name = {"watcher": (Watcher, Watcher.NAME), "shortcuts-portal": (Portal, NAME)}[sys.argv[1]]
        kept = service(bus)
    owned = dbus.service.BusName(name, bus, do_not_queue=True)
    GLib.MainLoop().run()
