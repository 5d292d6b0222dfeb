"""The app's transcription against the real whisper.cpp tool.

whisper-cli is built once per machine from the pinned source
(tools/build-whisper.sh cached) and run by pagelark-headless with a
weightless model of the tiny model's shape, written here: the tool loads it
and does all its work, but recognises nothing. What the app relies on from
the tool (its arguments, where it writes the transcript, what its exit
status and a missing transcript mean) is checked against the tool itself.
"""

import hashlib
import os
import random
import shutil
import struct
import subprocess
import tempfile
import unittest

import whisper_model
from headless import HeadlessTestCase

SOURCE_DIR = os.environ.get("PAGELARK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
CORRUPT = "Het bestand is beschadigd of heeft een onbekende indeling."
MODEL_NAME = "ggml-large-v3-turbo-q5_0.bin"


def cached_whisper_cli():
    """The cached whisper-cli; built first when this machine has none."""
    script = os.path.join(SOURCE_DIR, "tools", "build-whisper.sh")
    done = subprocess.run(["bash", script, "cached"], stdout=subprocess.PIPE, check=True, text=True)
    return done.stdout.strip().splitlines()[-1]


def page_wav(seconds, rate=48000):
    """A recording encoded by the page's own WAV encoder (web/wav.js) from
    blocks of samples at `rate`, as the page records them: a quiet hum."""
    script = """
        const wav = require(process.argv[1]);
        const rate = Number(process.argv[2]), total = Math.round(Number(process.argv[3]) * rate);
        const chunks = [];
        for (let start = 0; start < total; start += 4096) {
          const chunk = new Float32Array(Math.min(4096, total - start));
          for (let i = 0; i < chunk.length; i++) chunk[i] = 0.05 * Math.sin(2 * Math.PI * 220 * (start + i) / rate);
          chunks.push(chunk);
        }
        process.stdout.write(Buffer.from(wav.wavFromChunks(chunks, rate)));
    """
    node = shutil.which("node") or "node"
    return subprocess.run([node, "-e", script, os.path.join(SOURCE_DIR, "web", "wav.js"), str(rate), str(seconds)],
                          stdout=subprocess.PIPE, check=True).stdout


def header_only_wav():
    """A well-formed 16 kHz mono 16-bit WAV header announcing no samples."""
    return (b"RIFF" + struct.pack("<I", 36) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, 16000, 32000, 2, 16) + b"data" + struct.pack("<I", 0))


class WhisperContract(HeadlessTestCase):
    @classmethod
    def setUpClass(cls):
        cls.tool = cached_whisper_cli()
        cls.shared = tempfile.mkdtemp(prefix="pagelark-whisper-model-")
        cls.weightless = os.path.join(cls.shared, "tiny.bin")
        whisper_model.write_model(cls.weightless, whisper_model.TINY)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.shared, ignore_errors=True)

    def setUp(self):
        super().setUp()
        self.temp = os.path.join(self.tmp, "temp")
        os.makedirs(self.temp)

    def start_with_model(self, model_file):
        """Starts the app with `model_file` installed as its verified model."""
        folder = os.path.join(self.root, "models")
        os.makedirs(folder, exist_ok=True)
        installed = os.path.join(folder, MODEL_NAME)
        shutil.copyfile(model_file, installed)
        digest = hashlib.sha256()
        with open(installed, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
        app = self.start("--speech-tool", self.tool, "--model-url", "http://127.0.0.1:9/none",
                         "--model-size", str(os.path.getsize(installed)), "--model-sha256", digest.hexdigest(),
                         env={"TMPDIR": self.temp})
        app.ready()
        status = app.call("speech:status", timeout=60)["result"]
        self.assertEqual({key: status.get(key) for key in ("binary", "model", "downloading")},
                         {"binary": True, "model": True, "downloading": False}, status)
        return app

    def transcribe(self, app, recording):
        return app.call("speech:transcribe", list(recording), timeout=300)

    def assertNoWorkFolderLeft(self):
        self.assertEqual([n for n in os.listdir(self.temp) if n.startswith("pagelark-voice-")], [])

    def test_a_recording_of_the_page_is_read_and_yields_an_empty_transcript(self):
        app = self.start_with_model(self.weightless)
        recording = page_wav(2.0)
        self.assertEqual(len(recording), 44 + 2 * 32000)
        self.assertEqual(self.transcribe(app, recording)["result"], "")
        # Every language of the settings is one the tool takes, with the
        # thread count the app adds.
        for language in ("nl", "en", "auto"):
            with self.subTest(language=language):
                app.call("settings:set", {"speechLanguage": language})
                self.assertEqual(self.transcribe(app, recording).get("result"), "")
        self.assertEqual(app.close(), 0)
        self.assertNoWorkFolderLeft()

    def test_an_unreadable_recording_is_a_corrupt_file_not_silence(self):
        app = self.start_with_model(self.weightless)
        cases = {
            "empty file": b"",
            "random bytes": random.Random(17).randbytes(20000),
            "header-only WAV": header_only_wav(),
        }
        for name, recording in cases.items():
            with self.subTest(name):
                self.assertEqual(self.transcribe(app, recording).get("error"), CORRUPT)
        self.assertEqual(app.close(), 0)
        self.assertNoWorkFolderLeft()

    def test_a_model_the_tool_cannot_load_is_reported(self):
        broken = os.path.join(self.tmp, "broken.bin")
        with open(self.weightless, "rb") as f:
            whole = f.read()
        cases = {
            "not a model": random.Random(3).randbytes(4096),
            "a model cut short": whole[:len(whole) // 2],
        }
        for name, content in cases.items():
            with self.subTest(name):
                with open(broken, "wb") as f:
                    f.write(content)
                app = self.start_with_model(broken)
                self.assertEqual(self.transcribe(app, page_wav(1.0)).get("error"), CORRUPT)
                self.assertEqual(app.close(), 0)
        self.assertNoWorkFolderLeft()


if __name__ == "__main__":
    unittest.main()
