"""Dictation in the real window with the real audio stack.

A private PulseAudio server gets two null sinks: "speaker" for whatever the
app plays and "voicefeed", whose monitor feeds the default source
"microphone", so that what is played into "voicefeed" is what a microphone
would hear. The test plays an espeak-ng recording into it while the page
records through WebKitGTK's GStreamer capture (no mock devices:
PAGELARK_TEST_MEDIA=real), presses the voice button and "Stoppen en
omzetten" as a user would, and the page sends its WAV to the native
side. A fake whisper-cli on PATH answers with the recording's length and
loudest sample, and that text must land in a chapter.
"""

import hashlib
import json
import os
import shutil
import subprocess
import threading
import time
import unittest

from desktop import DesktopTestCase
from prerequisites import requires

MODEL_BYTES = b"a small stand-in for the speech model\n"

# Finds -f and -of among its arguments like whisper-cli and writes what it
# heard in the recording: its length and its loudest sample.
FAKE_TOOL = r"""#!/usr/bin/env python3
import struct, sys
args = sys.argv[1:]
wav = args[args.index("-f") + 1]
out = args[args.index("-of") + 1]
data = open(wav, "rb").read()
samples = struct.unpack("<%dh" % ((len(data) - 44) // 2), data[44:44 + (len(data) - 44) // 2 * 2])
peak = max((abs(s) for s in samples), default=0)
with open(out + ".txt", "w") as f:
    f.write("Opname van %.1f seconden, luidste monster %d, taal %s" % (len(samples) / 16000, peak,
                                                                      args[args.index("-l") + 1]))
"""

# Injected into the page: waits for the window to be ready, records through
# the voice button for a few seconds and reports the chapter the text went to.
PROBE = r"""
(async () => {
  "use strict";
  const report = (step, data = {}) => console.log("PAGELARK-TEST " + JSON.stringify({ step, ...data }));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const visible = (selector) => { const el = document.querySelector(selector); return el && !el.hidden; };
  try {
    for (let i = 0; i < 200 && !window.Pagelark?.state?.settings; i++) await sleep(50);
    const status = await window.pagelark.call("speech:status");
    report("status", { status });
    document.querySelector("#voice").click();
    for (let i = 0; i < 200 && !visible("#voice-panel [data-voice='recording']"); i++) await sleep(50);
    const toasts = () => [...document.querySelectorAll("#toasts *")].map((el) => el.textContent);
    report("recording", { recording: visible("#voice-panel [data-voice='recording']"), toasts: toasts() });
    await sleep(RECORD_MS);
    document.querySelector("#rec-stop").click();
    let text = "";
    for (let i = 0; i < 600 && !text.includes("Opname van"); i++) {
      await sleep(50);
      text = [...document.querySelectorAll(".chapter .text")].map((el) => el.innerText).join("\n");
    }
    report("chapter", { text, toasts: toasts() });
  } catch (error) {
    report("probeError", { message: String(error) });
  }
})();
"""

RECORD_MS = 4000


@requires(shutil.which("pulseaudio") and shutil.which("paplay") and shutil.which("espeak-ng"),
                     "pulseaudio, paplay (pulseaudio-utils) or espeak-ng is missing")
class DesktopSpeech(DesktopTestCase):
    def setUp(self):
        super().setUp()
        pulse = os.path.join(self.tmp, "pulse")
        os.makedirs(pulse)
        self.socket = os.path.join(pulse, "native")
        config = os.path.join(self.tmp, "pulse.pa")
        with open(config, "w") as f:
            f.write("load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n"
                    "load-module module-null-sink sink_name=speaker\n"
                    "load-module module-null-sink sink_name=voicefeed\n"
                    "set-default-sink speaker\n"
                    # GStreamer's PulseAudio device provider leaves monitor
                    # sources out, so the microphone is a source of its own.
                    "load-module module-remap-source master=voicefeed.monitor source_name=microphone\n"
                    "set-default-source microphone\n" % self.socket)
        self.pulse_env = dict(self.env, PULSE_RUNTIME_PATH=pulse, PULSE_SERVER="unix:" + self.socket)
        self.pulse = subprocess.Popen(["pulseaudio", "-n", "-F", config, "--daemonize=no", "--exit-idle-time=-1",
                                       "--use-pid-file=no", "--log-target=stderr"],
                                      env=self.pulse_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if subprocess.run(["pactl", "info"], env=self.pulse_env, capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        else:
            self.fail("the private PulseAudio server did not start")
        self.env = self.pulse_env
        self.playing = threading.Event()

    def tearDown(self):
        self.playing.clear()
        if self.pulse.poll() is None:
            self.pulse.terminate()
            self.pulse.wait(10)
        super().tearDown()

    def play_loop(self, wav):
        """Plays `wav` into the virtual microphone again and again while `playing` is set."""
        while self.playing.is_set():
            subprocess.run(["paplay", "--device=voicefeed", wav], env=self.pulse_env, capture_output=True,
                           timeout=60)

    def test_a_recording_through_a_virtual_microphone_lands_in_the_chapter(self):
        spoken = os.path.join(self.tmp, "spoken.wav")
        subprocess.run(["espeak-ng", "-v", "nl", "-w", spoken,
                        "Dit is een proef met een virtuele microfoon."], check=True)
        tools = os.path.join(self.tmp, "tools")
        os.makedirs(tools)
        with open(os.path.join(tools, "whisper-cli"), "w") as f:
            f.write(FAKE_TOOL)
        os.chmod(os.path.join(tools, "whisper-cli"), 0o755)
        models = os.path.join(self.store, "models")
        os.makedirs(models)
        with open(os.path.join(models, "ggml-large-v3-turbo-q5_0.bin"), "wb") as f:
            f.write(MODEL_BYTES)
        with open(os.path.join(self.store, "settings.json"), "w") as f:
            f.write('{"trashOriginals":false,"speechLanguage":"nl"}')
        probe = os.path.join(self.tmp, "probe.js")
        with open(probe, "w") as f:
            f.write("const RECORD_MS = %d;\n%s" % (RECORD_MS, PROBE))
        self.env.update(PATH=tools + os.pathsep + self.env.get("PATH", "/usr/bin:/bin"), PAGELARK_TEST_MEDIA="real",
                        PAGELARK_TEST_MODEL="%d:%s" % (len(MODEL_BYTES), hashlib.sha256(MODEL_BYTES).hexdigest()))

        self.playing.set()
        player = threading.Thread(target=self.play_loop, args=(spoken,), daemon=True)
        player.start()
        try:
            app = self.start(probe)
            # The fake tool on PATH is found without being named.
            status = app.report("status")["status"]
            self.assertEqual({key: status.get(key) for key in ("binary", "model", "downloading")},
                             {"binary": True, "model": True, "downloading": False}, status)
            recording = app.report("recording")
            self.assertTrue(recording["recording"], "%r\n%s" % (recording, "".join(app.output[-30:])))
            chapter = app.report("chapter", timeout=90)
        finally:
            self.playing.clear()
            player.join(70)

        self.assertIn("Opname van", chapter["text"], chapter)
        heard = chapter["text"].split("Opname van ", 1)[1]
        seconds = float(heard.split(" ", 1)[0])
        peak = int(heard.split("luidste monster ", 1)[1].split(",", 1)[0])
        # The page recorded about as long as the test waited, at 16 kHz, and
        # heard the voice rather than silence; the language came from the
        # settings.
        self.assertGreater(seconds, RECORD_MS / 1000 - 1.5, chapter)
        self.assertLess(seconds, RECORD_MS / 1000 + 10, chapter)
        self.assertGreater(peak, 1000, chapter)
        self.assertIn("taal nl", chapter["text"])


# Injected into the page: opens the settings, presses "Kiezen…" and waits
# for the tool the user picks in the file dialog, chooses English, and
# once the chosen tool is gone opens the voice panel.
CHOOSER_PROBE = r"""
(async () => {
  "use strict";
  const report = (step, data = {}) => console.log("PAGELARK-TEST " + JSON.stringify({ step, ...data }));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const PL = () => window.Pagelark;
  const shown = () => ({ tool: document.querySelector("#speech-tool").textContent,
                         language: document.querySelector("#speech-language").value,
                         settings: PL().state.settings });
  try {
    for (let i = 0; i < 200 && !PL()?.state?.settings; i++) await sleep(50);
    PL().commands.openSettings();
    report("settings", shown());
    document.querySelector("#speech-tool-choose").click();
    for (let i = 0; i < 1200 && !PL().state.settings.speechTool; i++) await sleep(50);
    report("chosen", shown());
    const select = document.querySelector("#speech-language");
    select.value = "en";
    select.dispatchEvent(new Event("change"));
    for (let i = 0; i < 200 && PL().state.settings.speechLanguage !== "en"; i++) await sleep(50);
    report("language", shown());
    document.querySelector("#settings").close();
    for (let i = 0; i < 1200 && (await window.pagelark.call("speech:status")).binary; i++) await sleep(50);
    document.querySelector("#voice").click();
    for (let i = 0; i < 200 && document.querySelector("#voice-tool-missing").hidden; i++) await sleep(50);
    report("missing", { text: document.querySelector("#voice-tool-missing").hidden ? ""
                              : document.querySelector("#voice-tool-missing").textContent });
  } catch (error) {
    report("probeError", { message: String(error) });
  }
})();
"""


class DesktopSpeechTool(DesktopTestCase):
    def test_the_tool_is_chosen_in_the_desktops_file_dialog(self):
        tool = os.path.join(self.tmp, "elders", "whisper-cli")
        os.makedirs(os.path.dirname(tool))
        with open(tool, "w") as f:
            f.write(FAKE_TOOL)
        os.chmod(tool, 0o755)
        probe = os.path.join(self.tmp, "probe.js")
        with open(probe, "w") as f:
            f.write(CHOOSER_PROBE)
        app = self.start(probe)

        before = app.report("settings")
        # The program found, or the plain fact that none was.
        self.assertRegex(before["tool"], r"^(niet gevonden|/.+ \(automatisch gevonden\))$")
        self.assertEqual(before["language"], "auto")
        # The real GTK file dialog.
        self.choose_in_file_dialog(app, "^Programma voor spraakherkenning kiezen$", tool)

        chosen = app.report("chosen")
        self.assertEqual(chosen["tool"], tool)
        self.assertEqual(chosen["settings"], {"trashOriginals": False, "speechTool": tool})
        language = app.report("language")
        self.assertEqual(language["settings"]["speechLanguage"], "en")
        with open(os.path.join(self.store, "settings.json")) as f:
            self.assertEqual(json.load(f), {"trashOriginals": False, "speechLanguage": "en", "speechTool": tool})

        os.remove(tool)
        missing = app.report("missing")
        self.assertIn(tool, missing["text"])
        self.assertIn("ontbreekt", missing["text"])


if __name__ == "__main__":
    unittest.main()
