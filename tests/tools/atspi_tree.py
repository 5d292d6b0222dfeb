"""Prints, as JSON lines, every accessible object that the process with the
pid given as the first argument shows on the accessibility bus, with the
web page's process plugged into its window: role, name, the role of its
parent, and whether it is showing. Run with the system Python, which has
the AT-SPI bindings (python3-gi, gir1.2-atspi-2.0)."""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(node, parent_role, out, depth=0):
    if node is None or depth > 80:
        return
    try:
        role = node.get_role_name()
        name = node.get_name() or ""
        showing = node.get_state_set().contains(Atspi.StateType.SHOWING)
        count = node.get_child_count()
    except Exception:  # an object that went away while it was read
        return
    out.append({"role": role, "name": name, "parent": parent_role, "showing": showing})
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        walk(child, role, out, depth + 1)


def main():
    pid = int(sys.argv[1])
    Atspi.init()
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        walk(app, "", out)
    for item in out:
        print(json.dumps(item, ensure_ascii=False))


if __name__ == "__main__":
    main()
