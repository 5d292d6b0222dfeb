"""Presses a button of a running program through the accessibility bus:
atspi_press.py APPLICATION BUTTON TIMEOUT. APPLICATION is the program's name
on the bus, BUTTON the button's label (GTK 4 may add its mnemonic form to
the name, so a name that ends with the label counts). Waits up to TIMEOUT
seconds for the button; exits 1 when it never came. Run with the system
Python, which has the AT-SPI bindings (python3-gi, gir1.2-atspi-2.0)."""

import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find(node, label, depth=0):
    if node is None or depth > 60:
        return None
    try:
        name = node.get_name() or ""
        if node.get_role_name() == "push button" and (name == label or name.endswith(" " + label)):
            return node
        count = node.get_child_count()
    except Exception:  # an object that went away while it was read
        return None
    for i in range(count):
        try:
            found = find(node.get_child_at_index(i), label, depth + 1)
        except Exception:
            continue
        if found:
            return found
    return None


def main():
    application, label, timeout = sys.argv[1], sys.argv[2], float(sys.argv[3])
    Atspi.init()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == application:
                button = find(app, label)
                if button is not None:
                    button.get_action_iface().do_action(0)
                    return 0
        time.sleep(0.2)
    print("no button %r in %s" % (label, application), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
