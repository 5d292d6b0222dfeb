"""Dictation speed: the app's transcription against the whisper.cpp tool alone.

A spoken Dutch clip (espeak-ng, about 8 s) is turned into the page's
recording format by the page's own WAV encoder (web/wav.js under node) and
transcribed with a weightless model of the app's model's shape
(ggml-large-v3-turbo-q5_0: 32 encoder layers of width 1280, 128 mel bands,
q5_0 matrices). Weights do not change what the encoder and decoder cost, so
the time is that of the real model, but the model recognises nothing and
the decoder stops at once.

- real-time factor: the app's "speech:transcribe" (through pagelark-headless,
  from request to answer) divided by the clip's length;
- overhead: the app's time against running the tool directly with the same
  arguments (the language, and one thread per physical core), median of RUNS each, the two interleaved so that both
  see the same load. Target <= 1.05. The tool's CPU time in both cases is
  printed too: on a shared machine it shows whether a difference in wall
  time is work or waiting for a CPU.

The language is $PAGELARK_SPEECH_LANGUAGE ("auto", the default, "nl" or "en"),
set in the app's settings.

The tool: $PAGELARK_WHISPER_CLI, else whisper-cli in ~/.local/bin or on PATH
(`tools/setup.sh speech` builds one tuned for this machine), else the
portable test build from the cache, which is much slower.

Usage: speech_bench.py BUILD_DIR
"""

import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BUILD_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
os.environ["PAGELARK_BUILD_DIR"] = BUILD_DIR
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
os.environ.setdefault("PAGELARK_SOURCE_DIR", SOURCE_DIR)
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "tools"))

import whisper_model  # noqa: E402
from headless import Headless  # noqa: E402

RUNS = int(os.environ.get("PAGELARK_SPEECH_RUNS", "4"))
LANGUAGE = os.environ.get("PAGELARK_SPEECH_LANGUAGE", "auto")
MODEL_NAME = "ggml-large-v3-turbo-q5_0.bin"
TEXT = ("Vandaag schrijf ik een korte notitie over de vergadering. "
        "We hebben besloten om het ontwerp volgende week af te ronden.")

# Reads a WAV file as the page would have recorded it and encodes it with the
# page's encoder: samples as floats in blocks, at the file's own rate.
TO_PAGE_WAV = """
const fs = require("fs");
const wav = require(process.argv[1]);
const bytes = fs.readFileSync(process.argv[2]);
const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
let offset = 12, rate = 0, channels = 1;
while (offset + 8 <= bytes.length) {
  const id = bytes.toString("latin1", offset, offset + 4), size = view.getUint32(offset + 4, true);
  if (id === "fmt ") { channels = view.getUint16(offset + 10, true); rate = view.getUint32(offset + 12, true); }
  if (id === "data") {
    const frames = Math.floor(Math.min(size, bytes.length - offset - 8) / (2 * channels));
    const chunks = [];
    for (let start = 0; start < frames; start += 4096) {
      const chunk = new Float32Array(Math.min(4096, frames - start));
      for (let i = 0; i < chunk.length; i++) chunk[i] = view.getInt16(offset + 8 + (start + i) * 2 * channels, true) / 32768;
      chunks.push(chunk);
    }
    // No process.exit() after this: it would cut a write to a pipe short.
    process.stdout.write(Buffer.from(wav.wavFromChunks(chunks, rate)));
    break;
  }
  offset += 8 + size + (size & 1);
}
if (offset + 8 > bytes.length) process.exitCode = 1;
"""


def find_tool():
    chosen = os.environ.get("PAGELARK_WHISPER_CLI")
    if chosen:
        return chosen, "PAGELARK_WHISPER_CLI"
    for candidate in (os.path.expanduser("~/.local/bin/whisper-cli"), shutil.which("whisper-cli")):
        if candidate and os.access(candidate, os.X_OK):
            return candidate, "installed"
    script = os.path.join(SOURCE_DIR, "tools", "build-whisper.sh")
    path = subprocess.run(["bash", script, "cached"], stdout=subprocess.PIPE, check=True, text=True).stdout.split()[-1]
    return path, "portable test build (slow; run tools/setup.sh speech for real figures)"


def make_clip(folder):
    spoken = os.path.join(folder, "espeak.wav")
    subprocess.run(["espeak-ng", "-v", "nl", "-s", "150", "-w", spoken, TEXT], check=True)
    recording = subprocess.run(["node", "-e", TO_PAGE_WAV, os.path.join(SOURCE_DIR, "web", "wav.js"), spoken],
                               stdout=subprocess.PIPE, check=True).stdout
    seconds = (len(recording) - 44) / 2 / 16000
    return recording, seconds


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def children_cpu(pid):
    """CPU seconds (user + system) of the reaped children of process `pid`."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[13]) + int(fields[14])) / os.sysconf("SC_CLK_TCK")


def physical_cores():
    """The thread count the app gives the tool: distinct physical cores among the CPUs we may use."""
    cores = set()
    for cpu in os.sched_getaffinity(0):
        topology = "/sys/devices/system/cpu/cpu%d/topology/" % cpu
        try:
            with open(topology + "physical_package_id") as p, open(topology + "core_id") as c:
                cores.add((int(p.read()), int(c.read())))
        except OSError:
            cores.add((-1, -1 - cpu))
    return max(1, len(cores))


def run_direct(tool, model, recording, folder):
    """One run of the tool with the app's arguments: (wall, CPU) seconds."""
    work = tempfile.mkdtemp(prefix="direct-", dir=folder)
    wav = os.path.join(work, "in.wav")
    with open(wav, "wb") as f:
        f.write(recording)
    args = [tool, "-m", model, "-f", wav, "-l", LANGUAGE, "-nt", "-np", "-otxt", "-of", os.path.join(work, "out"),
            "-t", str(physical_cores())]
    started = time.monotonic()
    child = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    taken = time.monotonic() - started
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0 or not os.path.exists(os.path.join(work, "out.txt")):
        raise SystemExit("the tool failed on the clip")
    shutil.rmtree(work)
    return taken, usage.ru_utime + usage.ru_stime


def run_app(app, payload):
    """One "speech:transcribe" through the app: (wall, CPU of the tool) seconds."""
    cpu = children_cpu(app.proc.pid)
    started = time.monotonic()
    answer = app.call("speech:transcribe", payload, timeout=1800)
    taken = time.monotonic() - started
    if "result" not in answer:
        raise SystemExit("transcription failed: %r" % answer)
    return taken, children_cpu(app.proc.pid) - cpu


def main():
    tool, origin = find_tool()
    folder = tempfile.mkdtemp(prefix="pagelark-speech-bench-")
    try:
        recording, seconds = make_clip(folder)
        root = os.path.join(folder, "root")
        models = os.path.join(root, "models")
        os.makedirs(models)
        model = os.path.join(models, MODEL_NAME)
        size = whisper_model.write_model(model, whisper_model.LARGE_V3_TURBO_Q5_0)
        home = os.path.join(folder, "home")
        os.makedirs(home)
        temp = os.path.join(folder, "temp")
        os.makedirs(temp)

        app = Headless(root, "--speech-tool", tool, "--model-url", "http://127.0.0.1:9/none",
                       "--model-size", str(size), "--model-sha256", sha256_of(model),
                       env={"TMPDIR": temp}, home=home)
        app.ready()
        # The model check (hashing) happens once per process; it is not part
        # of a transcription.
        status = app.call("speech:status", timeout=120)["result"]
        if (status.get("binary"), status.get("model"), status.get("downloading")) != (True, True, False):
            raise SystemExit("the app does not see the tool and the model: %r" % status)
        app.call("settings:set", {"speechLanguage": LANGUAGE})

        # Alternating which side goes first keeps a drift in the machine's
        # load from favouring one side.
        direct, ours = [], []
        payload = list(recording)
        for i in range(RUNS):
            if i % 2 == 0:
                direct.append(run_direct(tool, model, recording, folder))
                ours.append(run_app(app, payload))
            else:
                ours.append(run_app(app, payload))
                direct.append(run_direct(tool, model, recording, folder))
        app.close()

        d = statistics.median(w for w, _ in direct)
        o = statistics.median(w for w, _ in ours)
        dc = statistics.median(c for _, c in direct)
        oc = statistics.median(c for _, c in ours)
        print("tool: %s (%s)" % (tool, origin))
        print("model: weightless, large-v3-turbo-q5_0 shape, %d bytes; clip: %.2f s of espeak-ng speech"
              % (size, seconds))
        print("language: %s; threads: %d; load average at the end: %.1f on %d CPUs"
              % (LANGUAGE, physical_cores(), os.getloadavg()[0], os.cpu_count()))
        print("runs (wall / CPU): %s" % "; ".join("tool %.1f / %.1f s, app %.1f / %.1f s" % (a[0], a[1], b[0], b[1])
                                                 for a, b in zip(direct, ours)))
        print("real-time factor of the app's transcription, median of %d: %.2f (%.2f s for %.2f s of audio)"
              % (RUNS, o / seconds, o, seconds))
        print("app against the tool alone, wall: %.2f s / %.2f s = %.3f (target <= 1.05)%s"
              % (o, d, o / d, "" if o / d <= 1.05 else ", MISSED"))
        print("the tool's CPU time, in the app against alone: %.1f s / %.1f s = %.3f" % (oc, dc, oc / dc))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
