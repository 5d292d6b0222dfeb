"""Two machines' Pagelark data folders kept in step by two real Syncthing
engines on loopback: what one archives, changes or writes in conflict
reaches the other, and no words are lost on either side."""

import base64
import glob
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.request
import xml.etree.ElementTree as ET

from buses import wait_for
from headless import Headless
from test_export_commands import png_bytes

FOLDER_ID = "pagelark"
WAIT = 90  # seconds for one change to cross over; it takes a few


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def eventually(check, what, timeout=WAIT):
    """The first truthy value of check(), polled until the timeout."""
    return wait_for(check, timeout, what)


class Syncthing:
    """One engine with its own home, on 127.0.0.1 only, without discovery,
    relays or NAT traversal."""

    def __init__(self, home):
        self.home = home
        self.gui_port = free_port()
        self.listen_port = free_port()
        self.proc = None
        subprocess.run(["syncthing", "generate", "--home", home, "--no-default-folder", "--skip-port-probing"],
                       check=True, capture_output=True, timeout=60)
        self.tree = ET.parse(self.config_file)
        config = self.tree.getroot()
        self.device_id = config.find("device").get("id")
        self.api_key = config.find("gui/apikey").text

    @property
    def config_file(self):
        return os.path.join(self.home, "config.xml")

    def configure(self, other, data_root):
        config = self.tree.getroot()
        gui = config.find("gui")
        gui.set("tls", "false")
        gui.find("address").text = "127.0.0.1:%d" % self.gui_port
        options = config.find("options")
        for listen in options.findall("listenAddress"):
            options.remove(listen)
        ET.SubElement(options, "listenAddress").text = "tcp://127.0.0.1:%d" % self.listen_port
        settings = {"globalAnnounceEnabled": "false", "localAnnounceEnabled": "false", "relaysEnabled": "false",
                    "natEnabled": "false", "startBrowser": "false", "urAccepted": "-1", "autoUpgradeIntervalH": "0",
                    "crashReportingEnabled": "false"}
        for name, value in settings.items():
            element = options.find(name)
            if element is None:
                element = ET.SubElement(options, name)
            element.text = value
        device = ET.SubElement(config, "device", id=other.device_id, name="other", compression="metadata",
                               introducer="false")
        ET.SubElement(device, "address").text = "tcp://127.0.0.1:%d" % other.listen_port
        folder = ET.SubElement(config, "folder", id=FOLDER_ID, label="Pagelark", path=data_root, type="sendreceive",
                               rescanIntervalS="5", fsWatcherEnabled="true", fsWatcherDelayS="1")
        for device_id in (self.device_id, other.device_id):
            ET.SubElement(folder, "device", id=device_id)
        # Left out, it would be 0: no conflict copies at all.
        ET.SubElement(folder, "maxConflicts").text = "10"
        self.tree.write(self.config_file)

    def start(self, log):
        env = dict(os.environ, STNORESTART="1", STNOUPGRADE="1")
        self.proc = subprocess.Popen(["syncthing", "serve", "--home", self.home, "--no-browser", "--no-restart",
                                      "--no-upgrade"], stdout=log, stderr=subprocess.STDOUT, env=env)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def rest(self, path, method="GET"):
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.gui_port, path), method=method,
                                         headers={"X-API-Key": self.api_key})
        with urllib.request.urlopen(request, timeout=10) as answer:
            body = answer.read()
            return json.loads(body) if body else None

    def try_rest(self, path):
        try:
            return self.rest(path)
        except OSError:
            return None

    def connected_to(self, other):
        answer = self.try_rest("/rest/system/connections")
        return bool(answer) and answer["connections"].get(other.device_id, {}).get("connected")

    def in_step_with(self, other):
        """This side holds all the other has, and has nothing left to do."""
        status = self.try_rest("/rest/db/status?folder=" + FOLDER_ID)
        completion = other.try_rest("/rest/db/completion?folder=%s&device=%s" % (FOLDER_ID, self.device_id))
        return (bool(status) and bool(completion) and status["state"] == "idle" and status["needTotalItems"] == 0
                and completion["completion"] == 100)

    def scan(self):
        try:
            self.rest("/rest/db/scan?folder=" + FOLDER_ID, method="POST")
        except OSError:
            pass

    def pause(self, other, paused):
        self.rest("/rest/system/%s?device=%s" % ("pause" if paused else "resume", other.device_id), method="POST")


def chapter(cid, md, image=None):
    record = {"id": cid, "html": "<p>%s</p>" % md, "md": md}
    if image:
        record["image"] = image
    return record


class Machine:
    """A Pagelark (pagelark-headless) with its own home, XDG folders and data
    folder, and the Syncthing engine that shares that data folder."""

    def __init__(self, base, name):
        self.name = name
        self.home = os.path.join(base, name, "home")
        self.root = os.path.join(base, name, "Pagelark")
        os.makedirs(self.home)
        os.makedirs(os.path.join(self.root, ".stfolder"))
        self.engine = Syncthing(os.path.join(base, name, "syncthing"))
        self.app = None

    def start_app(self):
        runtime = os.path.join(self.home, "run")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.app = Headless(self.root, home=self.home, env={"XDG_RUNTIME_DIR": runtime})
        assert self.app.ready() == {"ready": True}

    def ok(self, method, *args):
        answer = self.app.call(method, *args)
        assert "result" in answer, answer
        return answer["result"]

    def save(self, chapters, created):
        return self.ok("doc:save", {"created": created, "chapters": chapters})

    def found(self, word):
        return [hit["document"] for hit in self.ok("search:query", word)]

    def archived(self):
        return self.ok("archive:list")

    def current(self):
        """The current document's file as it is now; {} while it is not there."""
        try:
            with open(os.path.join(self.root, "current", "doc.json")) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def conflict_copies(self):
        return glob.glob(os.path.join(self.root, "current", "doc*conflict*"))


class SyncedFolders(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if shutil.which("syncthing") is None:
            # The install step installs it; on CI a missing engine is a fault.
            if os.environ.get("CI") == "true":
                raise AssertionError("syncthing is missing on CI")
            raise unittest.SkipTest("syncthing is missing")

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="pagelark-sync-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.a = Machine(self.tmp, "a")
        self.b = Machine(self.tmp, "b")
        self.addCleanup(self.stop_all)
        self.a.engine.configure(self.b.engine, self.a.root)
        self.b.engine.configure(self.a.engine, self.b.root)
        for machine in (self.a, self.b):
            log = open(os.path.join(self.tmp, machine.name + "-syncthing.log"), "wb")
            self.addCleanup(log.close)
            machine.engine.start(log)
        eventually(lambda: self.a.engine.connected_to(self.b.engine) and self.b.engine.connected_to(self.a.engine),
                   "the engines connect")
        self.a.start_app()
        self.b.start_app()
        self.settle()

    def stop_all(self):
        for machine in (self.a, self.b):
            if machine.app and machine.app.proc.poll() is None:
                machine.app.close()
            machine.engine.stop()

    def settle(self):
        """Waits until both engines have scanned and hold the same files."""
        for machine in (self.a, self.b):
            machine.engine.scan()
        eventually(lambda: self.a.engine.in_step_with(self.b.engine) and self.b.engine.in_step_with(self.a.engine),
                   "the engines are in step")

    def test_a_document_archived_on_one_machine_appears_in_the_others_archive_and_search(self):
        image = self.a.ok("image:paste", base64.b64encode(png_bytes(30, 20)).decode())["image"]
        self.a.save([chapter("a1", "vuurtoren bij de haven", image)], 1765000000000)
        self.a.ok("doc:new")
        entry = eventually(lambda: [e for e in self.b.archived() if e["chapters"] == 1], "B lists the entry")[0]
        self.assertEqual(entry["firstImage"], image)
        eventually(lambda: self.b.found("vuurtoren") == [entry["id"]], "B finds the archived words")
        self.assertTrue(os.path.isfile(os.path.join(self.b.root, "archive", entry["id"], "images", image)))
        for machine in (self.a, self.b):
            self.assertFalse(glob.glob(os.path.join(machine.root, "search.sqlite*")), machine.name)

    def test_a_change_from_the_other_machine_reaches_an_open_document_without_losing_words_typed_here(self):
        created = 1765000000000
        self.a.save([chapter("c1", "gedeeld begin")], created)
        eventually(lambda: self.b.current().get("chapters") == [chapter("c1", "gedeeld begin")], "B has A's document")
        # B takes it in (nothing unsaved there): the page is asked to save first.
        self.b.app.event("doc:flush")
        self.b.ok("doc:flushed")
        self.b.app.event("doc:replaced")
        self.settle()

        # B writes on; A, open on the same document, has typed words it has
        # not saved yet when B's version arrives.
        self.b.save([chapter("c1", "gedeeld begin"), chapter("c2", "zeilboot van B")], created)
        self.a.app.event("doc:flush", timeout=WAIT)
        self.a.save([chapter("c1", "gedeeld begin"), chapter("c3", "kano van A")], created)
        self.a.ok("doc:flushed")
        notice = self.a.app.event("doc:notice")
        self.assertIn("andere computer", notice["payload"]["message"])

        for machine in (self.a, self.b):
            with self.subTest(machine.name):
                eventually(lambda: machine.found("kano") == ["current"], machine.name + " has A's words current")
                eventually(lambda: len(machine.found("zeilboot")) == 1 and machine.found("zeilboot") != ["current"],
                           machine.name + " keeps B's words in the archive")

    def test_a_conflict_made_on_purpose_becomes_an_archived_document_on_both(self):
        created = 1765000000000
        self.a.save([chapter("c1", "begin")], created)
        eventually(lambda: self.b.current().get("chapters") == [chapter("c1", "begin")], "B has A's document")
        self.settle()
        # Apart, both machines change the same document.
        self.a.engine.pause(self.b.engine, True)
        self.b.engine.pause(self.a.engine, True)
        self.a.save([chapter("c1", "begin"), chapter("c2", "alfaversie")], created)
        self.b.save([chapter("c1", "begin"), chapter("c2", "bravoversie")], created)
        # Each engine notes its own change before they meet again (a scan
        # answers once it is done), so that they see a conflict.
        for machine in (self.a, self.b):
            machine.engine.scan()
        self.a.engine.pause(self.b.engine, False)
        self.b.engine.pause(self.a.engine, False)
        for machine in (self.a, self.b):
            machine.engine.scan()

        for machine in (self.a, self.b):
            with self.subTest(machine.name):
                for word in ("alfaversie", "bravoversie"):
                    eventually(lambda: len(machine.found(word)) == 1, "%s finds %s" % (machine.name, word))
                eventually(lambda: any(e["id"] in machine.found("alfaversie") + machine.found("bravoversie")
                                       for e in machine.archived()),
                           machine.name + " shows one version in the archive")
                eventually(lambda: not machine.conflict_copies(), machine.name + " keeps no conflict copy aside")


if __name__ == "__main__":
    unittest.main()
