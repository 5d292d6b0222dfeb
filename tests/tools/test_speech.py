"""The speech methods through pagelark-headless, with a fake whisper.cpp tool
and a real HTTP server on 127.0.0.1."""

import hashlib
import http.server
import os
import stat
import threading
import unittest

from headless import HeadlessTestCase

CORRUPT = "Het bestand is beschadigd of heeft een onbekende indeling."
MODEL_NAME = "ggml-large-v3-turbo-q5_0.bin"


class ModelServer(http.server.ThreadingHTTPServer):
    """Serves `body` at /model with its length, and an error page elsewhere."""

    def __init__(self, body):
        self.body = body

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(handler):
                if handler.path == "/model":
                    handler.send_response(200)
                    handler.send_header("Content-Length", str(len(body)))
                    handler.end_headers()
                    for i in range(0, len(body), 32768):
                        handler.wfile.write(body[i:i + 32768])
                else:
                    page = b"<html><body>Not Found</body></html>"
                    handler.send_response(404)
                    handler.send_header("Content-Length", str(len(page)))
                    handler.end_headers()
                    handler.wfile.write(page)

            def log_message(handler, *args):
                pass

        super().__init__(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.server_address[1], path)


class Speech(HeadlessTestCase):
    def setUp(self):
        super().setUp()
        self.bin = os.path.join(self.tmp, "bin")
        os.makedirs(self.bin)
        self.temp = os.path.join(self.tmp, "temp")
        os.makedirs(self.temp)
        self.tool = os.path.join(self.bin, "whisper-cli")
        self.runs = os.path.join(self.tmp, "runs.log")
        self.gate = os.path.join(self.tmp, "gate")
        self.model = b"a small stand-in model\n" * 4
        self.write_tool('echo run >> "%s"\n'
                        'while [ ! -e "%s" ]; do sleep 0.02; done\n'
                        'od -An -tu1 -v "$4" > "${11}.txt"\n' % (self.runs, self.gate))

    def tearDown(self):
        # Never leave a waiting tool behind.
        open(self.gate, "w").close()
        super().tearDown()

    def write_tool(self, body):
        with open(self.tool, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(self.tool, stat.S_IRWXU)

    def install_model(self):
        folder = os.path.join(self.root, "models")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, MODEL_NAME), "wb") as f:
            f.write(self.model)

    def start_speech(self, url="http://127.0.0.1:9/none", tool=None):
        return self.start("--speech-tool", tool or self.tool, "--model-url", url,
                          "--model-size", str(len(self.model)),
                          "--model-sha256", hashlib.sha256(self.model).hexdigest(),
                          env={"TMPDIR": self.temp, "no_proxy": "127.0.0.1"})

    def test_status_answers_three_booleans_and_the_tool(self):
        app = self.start_speech()
        app.ready()
        self.assertEqual(app.call("speech:status")["result"],
                         {"binary": True, "model": False, "downloading": False, "tool": self.tool})
        app.close()
        app = self.start_speech(tool=os.path.join(self.bin, "missing"))
        app.ready()
        self.install_model()
        status = app.call("speech:status")["result"]
        # Without a tool the page gets the advice for a user to show.
        help = status.pop("toolHelp")
        self.assertIn("whisper-cli", help)
        self.assertNotIn("setup.sh", help)
        self.assertEqual(status, {"binary": False, "model": True, "downloading": False, "tool": None})
        self.assertEqual(app.call("speech:mic")["result"], True)
        self.assertEqual(app.close(), 0)

    def test_without_speech_tool_the_tool_is_found_on_path(self):
        fixed = ["/usr/local/bin/whisper-cli", "/usr/local/bin/whisper-cpp"]
        if any(os.access(p, os.X_OK) for p in fixed):
            self.skipTest("a whisper.cpp tool is installed in a place searched before PATH")
        self.install_model()
        self.write_tool('printf "van PATH" > "${11}.txt"\n')
        app = self.start("--model-url", "http://127.0.0.1:9/none", "--model-size", str(len(self.model)),
                         "--model-sha256", hashlib.sha256(self.model).hexdigest(),
                         env={"TMPDIR": self.temp, "PATH": "relative/bin:%s:/usr/bin:/bin" % self.bin})
        app.ready()
        self.assertEqual(app.call("speech:status")["result"],
                         {"binary": True, "model": True, "downloading": False, "tool": self.tool})
        self.assertEqual(app.call("speech:transcribe", [1, 2])["result"], "van PATH")
        self.assertEqual(app.close(), 0)

    def test_a_model_file_on_disk_is_checked_and_copied_into_place(self):
        other = os.path.join(self.tmp, "elders", "ander.bin")
        mine = os.path.join(self.tmp, "elders", MODEL_NAME)
        os.makedirs(os.path.dirname(other))
        with open(other, "wb") as f:
            f.write(b"x" * len(self.model))
        with open(mine, "wb") as f:
            f.write(self.model)
        app = self.start_speech()
        app.ready()
        app.send({"panel": None})
        self.assertIsNone(app.call("speech:chooseModel")["result"])
        app.send({"panel": other})
        self.assertIn("niet het spraakmodel", app.call("speech:chooseModel")["error"])
        self.assertEqual(app.call("speech:status")["result"]["model"], False)
        app.send({"panel": mine})
        self.assertEqual(app.call("speech:chooseModel")["result"], True)
        self.assertEqual(app.call("speech:status")["result"]["model"], True)
        with open(os.path.join(self.root, "models", MODEL_NAME), "rb") as f:
            self.assertEqual(f.read(), self.model)
        self.assertTrue(os.path.exists(mine), "the chosen file stays where it was")
        self.assertEqual(app.close(), 0)

    def test_the_tool_chosen_in_the_open_dialog_is_used_and_kept(self):
        self.install_model()
        chosen = os.path.join(self.tmp, "chosen", "whisper-cli")
        os.makedirs(os.path.dirname(chosen))
        with open(chosen, "w") as f:
            f.write('#!/bin/sh\nprintf "gekozen, taal %s" "$6" > "${11}.txt"\n')
        os.chmod(chosen, stat.S_IRWXU)
        app = self.start_speech()
        app.ready()
        # The dialogs answer from the driver's queue: cancelled, then the tool.
        app.send({"panel": None})
        self.assertIsNone(app.call("speech:chooseTool")["result"])
        app.send({"panel": chosen})
        self.assertEqual(app.call("speech:chooseTool")["result"], {"trashOriginals": False, "speechTool": chosen})
        app.call("settings:set", {"speechLanguage": "en"})
        self.assertEqual(app.call("speech:transcribe", [1])["result"], "gekozen, taal en")
        self.assertFalse(os.path.exists(self.runs), "the tool given with --speech-tool ran")
        self.assertEqual(app.close(), 0)

        # Kept in settings.json; once it is gone, transcription says so.
        os.remove(chosen)
        app = self.start_speech()
        app.ready()
        status = app.call("speech:status")["result"]
        self.assertEqual((status["binary"], status["model"], status["tool"]), (False, True, None))
        self.assertIn("Het gekozen programma voor spraakherkenning ontbreekt",
                      app.call("speech:transcribe", [1])["error"])
        self.assertEqual(app.close(), 0)

    def test_transcribe_refuses_values_that_are_not_bytes(self):
        self.install_model()
        app = self.start_speech()
        app.ready()
        for bad in ([1, 256], [-1], ["a"], [1.5], "abc"):
            with self.subTest(bad=bad):
                self.assertEqual(app.call("speech:transcribe", bad), {"id": app.next_id - 1, "error": CORRUPT})
        self.assertFalse(os.path.exists(self.runs))
        self.assertEqual(app.close(), 0)

    def test_other_requests_are_answered_while_two_transcriptions_wait(self):
        self.install_model()
        app = self.start_speech()
        app.ready()
        first = app.request("speech:transcribe", [1, 2])
        second = app.request("speech:transcribe", [])
        doc = {"created": 1.5, "chapters": [{"id": "a", "html": "<p>x</p>", "md": "x"}]}
        self.assertEqual(app.answer(app.request("doc:save", doc))["result"], True)
        self.assertEqual(app.answer(app.request("init"))["result"]["doc"], doc)
        early = [line for line in app.backlog if line.get("id") in (first, second)]
        self.assertEqual(early, [])
        open(self.gate, "w").close()
        self.assertEqual(app.answer(first)["result"], "1 2")
        self.assertEqual(app.answer(second)["result"], "")
        self.assertEqual(app.close(), 0)
        self.assertEqual([n for n in os.listdir(self.temp) if n.startswith("pagelark-voice-")], [])

    def test_download_reports_progress_and_installs_the_model(self):
        self.model = bytes(range(256)) * 4096  # 1 MiB in many pieces
        server = ModelServer(self.model)
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        app = self.start_speech(url=server.url("/model"))
        app.ready()
        rid = app.request("speech:download")
        self.assertEqual(app.answer(rid, timeout=60), {"id": rid, "result": True})
        fractions = [line["payload"] for line in app.backlog if line.get("event") == "speech:progress"]
        self.assertGreaterEqual(len(fractions), 2)
        self.assertEqual(fractions, sorted(fractions))
        self.assertEqual(fractions[-1], 1.0)
        with open(os.path.join(self.root, "models", MODEL_NAME), "rb") as f:
            self.assertEqual(f.read(), self.model)
        self.assertEqual(app.call("speech:status")["result"]["model"], True)
        self.assertEqual(app.close(), 0)
        self.assertEqual([n for n in os.listdir(self.temp) if n.startswith("pagelark-model-")], [])

    def test_download_of_an_error_page_fails_as_a_corrupt_file(self):
        server = ModelServer(self.model)
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        app = self.start_speech(url=server.url("/elsewhere"))
        app.ready()
        self.assertEqual(app.call("speech:download")["error"], CORRUPT)
        self.assertFalse(os.path.exists(os.path.join(self.root, "models", MODEL_NAME)))
        self.assertEqual([n for n in os.listdir(self.temp) if n.startswith("pagelark-model-")], [])
        self.assertEqual(app.close(), 0)


if __name__ == "__main__":
    unittest.main()
