"""The note window as a screen reader sees it: the real desktop app under X
with the accessibility bus on, its page read through AT-SPI (as Orca reads
it). Every button has a Dutch name, and archive entries and search hits are
buttons inside list items, in the document view, the search hits and the
archive list."""

import json
import os
import re
import subprocess
import time
import unittest

from desktop import HERE
import test_desktop_archive as archive
import test_desktop_writing as writing
from prerequisites import requires

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# The AT-SPI bindings belong to the system's Python (python3-gi).
SYSTEM_PYTHON = "/usr/bin/python3"
# WebKitGTK shows a button that opens a menu as a combo box.
BUTTON_ROLES = ("push button", "toggle button", "combo box")

# Words of English interface text that no Dutch name contains.
ENGLISH = re.compile(r"\b(close|open|search|delete|cancel|settings|more|export|hide|zoom|bold|italic|back|"
                     r"view|button|screenshot|heading|list|remove|add|new|copy|quit|fit)\b", re.IGNORECASE)


def has_atspi():
    return os.path.exists(SYSTEM_PYTHON) and subprocess.run(
        [SYSTEM_PYTHON, "-c", "import gi; gi.require_version('Atspi', '2.0'); from gi.repository import Atspi"],
        capture_output=True).returncode == 0


@requires(os.path.exists(BUS_LAUNCHER), "at-spi2-core is not installed (tools/debian-packages.txt lists it)")
@requires(has_atspi(), "the AT-SPI bindings for Python are missing (python3-gi, gir1.2-atspi-2.0)")
class DesktopAccess(writing.WritingTestCase):
    def setUp(self):
        super().setUp()
        # The app speaks AT-SPI on the accessibility bus of this session.
        self.env.pop("NO_AT_BRIDGE", None)
        self.env["GNOME_ACCESSIBILITY"] = "1"
        launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=self.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (launcher.terminate(), launcher.wait()))

        def bus_up():
            out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                  "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
                                 env=self.env, capture_output=True, text=True).stdout
            return "boolean true" in out
        self.wait_until(bus_up, "the accessibility bus did not start", timeout=15)

    def tree(self):
        """Every accessible object of the app, its page included."""
        out = subprocess.run([SYSTEM_PYTHON, os.path.join(HERE, "atspi_tree.py"), str(self.app.proc.pid)],
                             env=self.env, capture_output=True, text=True, timeout=60)
        return [json.loads(line) for line in out.stdout.splitlines() if line.strip()]

    def tree_when(self, condition, message, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            nodes = self.tree()
            if condition(nodes):
                return nodes
            if time.monotonic() > deadline:
                self.fail("%s; buttons: %r" % (message, [n["name"] for n in buttons(nodes)]))
            time.sleep(0.5)

    def assert_buttons_named_in_dutch(self, nodes, view):
        unnamed = [n for n in buttons(nodes) if not n["name"].strip()]
        english = [n["name"] for n in buttons(nodes) if ENGLISH.search(n["name"])]
        self.assertEqual((unnamed, english), ([], []), "%s: buttons without a (Dutch) name" % view)

    def test_every_button_has_a_dutch_name_and_archive_entries_and_hits_are_buttons(self):
        archive.DesktopArchive.archive_document(self, "Boodschappen", 1690000000000, [archive.chapter("b1", "melk en brood")])
        archive.DesktopArchive.archive_document(self, "Reis naar Gent", 1700000000000,
                                                [archive.chapter("g1", "De grachten bij avond")])
        shot = archive.shot_name()
        self.put_document([{"id": "n1", "html": "<p>lopend werk</p>", "md": "lopend werk"},
                           {"id": "n2", "html": "", "md": "", "image": shot, "url": "https://example.org/", "pageTitle": "Voorbeeld"}],
                          {shot: writing.png_bytes(40, 30)})
        self.open_app()

        nodes = self.tree_when(lambda ns: any(n["name"] == "Exporteren" for n in buttons(ns)),
                               "the page's buttons are not in the accessibility tree")
        self.assert_buttons_named_in_dutch(nodes, "the document")
        names = {n["name"] for n in buttons(nodes)}
        self.assertIn("Afbeelding van Voorbeeld bekijken", names)
        self.assertTrue(any(n["role"] == "heading" and n["name"] == "Pagelark" for n in nodes), "the page has its heading")

        self.keys("ctrl+f")
        time.sleep(0.5)
        self.type("grachten")
        nodes = self.tree_when(lambda ns: any(n["name"].startswith("Reis naar Gent") and n["showing"] for n in buttons(ns)),
                               "the search hit is not a button in the accessibility tree")
        [hit] = [n for n in buttons(nodes) if n["name"].startswith("Reis naar Gent") and n["showing"]]
        self.assertEqual(hit["parent"], "list item")
        self.assert_buttons_named_in_dutch(nodes, "the search hits")

        self.keys("Escape")
        nodes = self.tree_when(lambda ns: any(n["name"].startswith("Boodschappen") and n["showing"] for n in buttons(ns)),
                               "the archive entries are not buttons in the accessibility tree")
        entries = [n for n in buttons(nodes) if n["showing"] and re.match(r"^(Boodschappen|Reis naar Gent)", n["name"])]
        self.assertEqual([e["parent"] for e in entries], ["list item", "list item"])
        self.assert_buttons_named_in_dutch(nodes, "the archive list")
        # The document under the view is out of reach.
        self.assertFalse(any(n["name"] == "Exporteren" and n["showing"] for n in buttons(nodes)),
                         "the covered document's buttons are still in reach")


def buttons(nodes):
    return [n for n in nodes if n["role"] in BUTTON_ROLES]
