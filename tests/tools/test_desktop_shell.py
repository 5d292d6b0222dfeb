"""The desktop shell's part of writing, in the real app under X: an image
on the system clipboard pasted with Ctrl+V (put there by xclip, or by the
app's own "Afbeelding kopiëren"), the web view's context menu without
"Font" and "Insert Unicode Control Character", and the save dialog that
starts in the Documents folder and then in the folder used last."""

import os
import shutil
import struct
import subprocess
import time
import unittest
import uuid

from desktop import png_bytes, visible_windows, xdotool
import test_desktop_writing as writing
from prerequisites import missing


def bmp_bytes(width, height, colour):
    """An uncompressed 24-bit BMP of one colour."""
    row = bytes(colour[::-1]) * width
    row += b"\0" * (-len(row) % 4)
    pixels = row * height
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


class DesktopShell(writing.WritingTestCase):
    def setUp(self):
        super().setUp()
        self.clipboard_owner = None

    def tearDown(self):
        if self.clipboard_owner and self.clipboard_owner.poll() is None:
            self.clipboard_owner.terminate()
            self.clipboard_owner.wait()
        super().tearDown()

    def offer_image(self, data, kind="image/png"):
        """Puts an image on the CLIPBOARD selection, as a screenshot tool does."""
        if self.clipboard_owner and self.clipboard_owner.poll() is None:
            self.clipboard_owner.terminate()
            self.clipboard_owner.wait()
        path = os.path.join(self.tmp, "clipboard.img")
        with open(path, "wb") as f:
            f.write(data)
        self.clipboard_owner = subprocess.Popen(
            ["xclip", "-quiet", "-selection", "clipboard", "-t", kind, "-i", path],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    def images(self):
        return sorted(os.listdir(os.path.join(self.store, "current", "images")))

    def test_ctrl_v_pastes_an_image_from_the_system_clipboard(self):
        self.put_document([{"id": "A", "html": "<p>Eerst</p>", "md": "Eerst"}], {})
        self.open_app()
        self.offer_image(png_bytes(41, 29, (20, 120, 200)))
        self.keys("F8", "ctrl+v")
        doc = self.saved_when(lambda d: len(d["chapters"]) == 2, "the pasted image did not become a chapter")
        self.assertEqual(doc["chapters"][0]["id"], "A")
        pasted = doc["chapters"][1]["image"]
        self.assertRegex(pasted, r"^shot-[0-9A-F-]{36}\.png$")
        self.wait_until(lambda: self.state()["chapters"][1]["image"] == 41, "the pasted image is not shown")

        # The app's own copy of a screenshot pastes as well.
        self.clipboard_owner.terminate()
        self.click("Afbeelding bekijken", button="3")
        self.click("Afbeelding kopiëren")
        self.keys("F8", "ctrl+v")
        doc = self.saved_when(lambda d: sum("image" in c for c in d["chapters"]) == 2,
                              "the image copied by the app did not paste")
        self.assertEqual(len(self.images()), 2)

        # A program that offers its picture in another format only (here a
        # BMP) pastes too; it is stored as PNG.
        self.offer_image(bmp_bytes(23, 17, (200, 40, 10)), "image/bmp")
        self.keys("F8", "ctrl+v")
        doc = self.saved_when(lambda d: sum("image" in c for c in d["chapters"]) == 3,
                              "an image offered as BMP did not paste")
        self.assertRegex(doc["chapters"][-1]["image"], r"\.png$")
        with open(os.path.join(self.store, "current", "images", doc["chapters"][-1]["image"]), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def tooltips(self):
        """The app's tooltip windows that show."""
        return [w for w in visible_windows(pid=self.app.proc.pid)
                if "_NET_WM_WINDOW_TYPE_TOOLTIP" in subprocess.run(
                    ["xprop", "-id", w, "_NET_WM_WINDOW_TYPE"], capture_output=True, text=True).stdout]

    def test_the_tooltip_of_a_screenshot_does_not_come_back_over_its_menu(self):
        shot = "shot-%s.png" % str(uuid.uuid4()).upper()
        self.put_document([{"id": "A", "html": "<p>Eerst</p>", "md": "Eerst", "image": shot}],
                          {shot: png_bytes(320, 200, (20, 120, 200))})
        self.open_app()
        [target] = [c for c in self.state()["controls"] if c["label"] == "Afbeelding bekijken"]
        # Onto the screenshot and a right-click at once, as a user does: the
        # menu opens before the tooltip's half-second delay has passed, and
        # the tooltip must not come up over it while the pointer rests.
        xdotool("mousemove", "--window", self.window, str(target["x"]), str(target["y"]), "click", "3")
        time.sleep(2)
        self.assertEqual(self.tooltips(), [], "the tooltip came up over the menu")
        self.keys("Escape")
        # Moved again, the pointer finds its tooltips as before.
        xdotool("mousemove_relative", "--", "5", "5")
        self.wait_until(self.tooltips, "after moving on, the screenshot shows no tooltip")

    def hide_system_applications(self):
        """Leaves the app no application to open files, folders or links with:
        the system data folders it sees hold only the MIME database, the GLib
        schemas and the icons."""
        share = os.path.join(self.tmp, "share")
        os.makedirs(share)
        for kept in ("mime", "glib-2.0", "icons"):
            os.symlink(os.path.join("/usr/share", kept), os.path.join(share, kept))
        self.env["XDG_DATA_DIRS"] = share

    def cannot_open_messages(self):
        return visible_windows("^Openen mislukt$", self.app.proc.pid)

    def test_afbeelding_openen_opens_the_screenshot_in_its_application_or_says_that_none_can(self):
        shot = "shot-%s.png" % str(uuid.uuid4()).upper()
        self.put_document([{"id": "A", "html": "<p>Eerst</p>", "md": "Eerst", "image": shot}],
                          {shot: png_bytes(320, 200, (20, 120, 200))})
        self.hide_system_applications()
        opened = os.path.join(self.tmp, "opened.txt")
        viewer = os.path.join(self.tmp, "viewer.sh")
        with open(viewer, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % opened)
        os.chmod(viewer, 0o755)
        entry = os.path.join(self.data, "applications", "pagelark-test-viewer.desktop")
        os.makedirs(os.path.dirname(entry))
        with open(entry, "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Kijker\nExec=%s %%f\nMimeType=image/png;\n" % viewer)
        # What update-desktop-database writes for it.
        cache = os.path.join(os.path.dirname(entry), "mimeinfo.cache")
        with open(cache, "w") as f:
            f.write("[MIME Cache]\nimage/png=pagelark-test-viewer.desktop;\n")

        def open_from_the_menu():
            self.click("Afbeelding bekijken", button="3")
            self.click("Afbeelding openen")

        self.open_app()
        open_from_the_menu()
        self.wait_until(lambda: os.path.exists(opened), "the screenshot was not opened in its application")
        with open(opened) as f:
            self.assertEqual(f.read(), os.path.join(self.store, "current", "images", shot) + "\n")
        self.assertEqual(self.cannot_open_messages(), [])
        self.quit(self.app)

        # Without an application for PNG images, the user is told.
        os.remove(entry)
        os.remove(cache)
        self.open_app()
        open_from_the_menu()
        [message] = self.wait_until(self.cannot_open_messages, "nothing said that the screenshot cannot be opened")
        xdotool("windowfocus", "--sync", message)
        xdotool("key", "Return")
        self.wait_until(lambda: not self.cannot_open_messages(), "the message did not close")
        self.quit(self.app)

    def test_ctrl_v_in_the_empty_window_starts_the_document_with_the_image(self):
        self.put_document([], {})
        self.open_app()
        self.offer_image(png_bytes(23, 17))
        self.keys("ctrl+v")
        doc = self.saved_when(lambda d: len(d["chapters"]) == 1, "the pasted image did not become a chapter")
        self.assertRegex(doc["chapters"][0]["image"], r"^shot-[0-9A-F-]{36}\.png$")

    def test_the_context_menu_has_no_font_or_unicode_entries(self):
        if not shutil.which("tesseract"):
            missing(self, "tesseract is not installed")
        self.env.update(LANG="C.UTF-8", LANGUAGE="en", LC_ALL="C.UTF-8")
        self.put_document([{"id": "A", "html": "<p>Een zin om te plakken</p>", "md": "Een zin om te plakken"}])
        self.open_app()
        self.keys("F8")
        self.click("Tekst van hoofdstuk 1", button="3")
        time.sleep(1)
        picture = os.path.join(self.tmp, "menu.png")
        subprocess.run(["import", "-window", "root", "-crop", "760x700+1160+0", "-resize", "200%", picture],
                       check=True, timeout=30)
        if os.environ.get("PAGELARK_SHOTS"):
            shutil.copy(picture, os.path.join(os.environ["PAGELARK_SHOTS"], "desktop-context-menu.png"))
        # One thread: Tesseract's OpenMP threads crawl on a machine busy with other tests.
        text = subprocess.run(["tesseract", picture, "-", "-l", "eng"], capture_output=True, text=True,
                              timeout=180, env=dict(os.environ, OMP_THREAD_LIMIT="1")).stdout
        self.assertIn("Select All", text, "the context menu is not on the picture: %r" % text)
        self.assertNotIn("Font", text)
        self.assertNotIn("Unicode", text)
        self.keys("Escape")

    def test_the_save_dialog_starts_in_documents_then_in_the_folder_used_last(self):
        documents = os.path.join(self.home, "Documenten")
        os.makedirs(os.path.join(documents, "elders"))
        with open(os.path.join(self.home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOCUMENTS_DIR="$HOME/Documenten"\n')
        self.put_document([{"id": "A", "html": "<p>Inhoud</p>", "md": "Inhoud"}])
        # No file manager: the export's own reveal of the file finds none.
        self.hide_system_applications()
        self.open_app()

        def export(typed=None):
            self.click("Exporteren")
            self.click("PDF…")
            dialog = self.wait_until(lambda: xdotool("search", "--onlyvisible", "--name", "^Bewaren$").stdout.split(),
                                     "the save dialog did not open")[0]
            xdotool("windowfocus", "--sync", dialog)
            time.sleep(0.5)
            if typed:
                self.keys("ctrl+a")
                self.type(typed)
            self.keys("Return")
            self.wait_until(lambda: not xdotool("search", "--onlyvisible", "--name", "^Bewaren$").stdout.split(),
                            "the save dialog did not close")
            xdotool("windowfocus", "--sync", self.window)

        name = "notities-2026-12-16.pdf"
        export()
        self.wait_until(lambda: os.path.exists(os.path.join(documents, name)), "the first export is not in Documents")
        export("elders/tweede.pdf")
        self.wait_until(lambda: os.path.exists(os.path.join(documents, "elders", "tweede.pdf")),
                        "the typed folder was not used")
        export()
        self.wait_until(lambda: os.path.exists(os.path.join(documents, "elders", name)),
                        "the dialog did not start in the folder used last")

        # The reveal after an export, which the user did not ask for, fails
        # quietly; "Map tonen", which the user asks for, says so.
        time.sleep(1.5)
        self.assertEqual(self.cannot_open_messages(), [], "an export without a file manager showed a message")
        self.click("Map tonen")
        self.wait_until(self.cannot_open_messages, "\"Map tonen\" without a file manager said nothing")

if __name__ == "__main__":
    unittest.main()
