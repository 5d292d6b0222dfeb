"""The virtual pointer and keyboard of a GnomeSession (gnome_session.py),
run with Debian's own Python, which has PyGObject.

It opens one remote desktop session of mutter (org.gnome.Mutter.RemoteDesktop)
on one connection to the session bus given as its argument, keeps both open
while it runs, and reads commands, one a line, from stdin; it answers each
with "ok" or "error TEXT":
    click X Y        left click at X, Y of the monitor
    key KEYSYM       press and release a key (an X keysym, decimal)
    keydown KEYSYM / keyup KEYSYM
"""

import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

BTN_LEFT = 0x110
NAME = "org.gnome.Mutter.RemoteDesktop"


def main():
    address, width, height = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    connection = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    path = connection.call_sync(NAME, "/org/gnome/Mutter/RemoteDesktop", NAME, "CreateSession", None,
                                GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]

    def call(method, args=None):
        connection.call_sync(NAME, path, NAME + ".Session", method, args, None, Gio.DBusCallFlags.NONE, 10000, None)

    call("Start")
    print("ok", flush=True)
    for line in sys.stdin:
        words = line.split()
        try:
            if words[0] == "click":
                # To the top-left corner first, where the monitor stops the
                # pointer, then to the point: relative motion is all a
                # session without a screen cast stream can do.
                call("NotifyPointerMotionRelative", GLib.Variant("(dd)", (-4 * width, -4 * height)))
                call("NotifyPointerMotionRelative", GLib.Variant("(dd)", (float(words[1]), float(words[2]))))
                time.sleep(0.1)
                call("NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, True)))
                time.sleep(0.05)
                call("NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, False)))
            elif words[0] in ("key", "keydown", "keyup"):
                keysym = int(words[1])
                if words[0] != "keyup":
                    call("NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, True)))
                if words[0] != "keydown":
                    call("NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, False)))
            print("ok", flush=True)
        except Exception as error:  # the test reads the reason
            print("error", str(error).replace("\n", " "), flush=True)
    call("Stop")


if __name__ == "__main__":
    main()
