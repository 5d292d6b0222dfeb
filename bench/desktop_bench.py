"""Desktop benchmarks of the real pagelark under X, each against its yardstick.

- start-up: from starting the app to the page's "init" answer, against the
  bare web view (bare_webview) loading an empty page;
- memory: the total PSS of the app and its web processes after start-up,
  against the bare web view and its web processes;
- screenshot latency: from a PNG closed in the watched folder, or renamed
  into it from a hidden name, to "doc.json" holding its chapter (50 shots,
  the two ways in turn; median and 95th percentile);
- memory as screenshots pile up: the PSS of the app and its web processes
  with 200 screenshots of web pages imported one after the other, once
  their texts are read, against its PSS at start (the figure while the
  recognition still reads them is printed too), and a word typed at the
  end of that document, from the key to "doc.json" holding it.

It reuses the end-to-end test's way of running the app (tests/tools/desktop.py):
a temporary HOME and XDG folders, a private session bus and the probe script
that reports the page's steps. Usage: desktop_bench.py BUILD_DIR [PARTS],
PARTS a comma-separated choice of "startup", "memory" and "latency" (all
when absent).
"""

import glob
import json
import os
import statistics
import subprocess
import sys
import time

BUILD_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
os.environ["PAGELARK_BUILD_DIR"] = BUILD_DIR
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "tools"))

try:
    from desktop import PAGELARK, DesktopTestCase, png_bytes, xdotool  # noqa: E402
except ImportError:
    print("skipped: the desktop app's test helpers (tests/tools/desktop.py) are not here")
    sys.exit(0)

PARTS = set(sys.argv[2].split(",")) if len(sys.argv) > 2 else {"startup", "memory", "latency"}
BARE = os.path.join(BUILD_DIR, "bench", "bare_webview")
RUNS = 5
SHOTS = 50
PILED_SHOTS = 200
# How long the memory benchmark waits for the text of every screenshot.
READ_ALL_LIMIT = 900
SCREENSHOT_FOLDER = "/tmp/pagelark-bench-pages"
SCREENSHOT_CACHE = os.path.join(SCREENSHOT_FOLDER, "shot-00.png")


def report(name, ours, reference, theirs, target, unit="ms"):
    ratio = ours / theirs
    print("%-34s %9.2f %s   %-28s %9.2f %s   ratio %.2f (target <= %.2f) %s"
          % (name, ours, unit, reference, theirs, unit, ratio, target, "met" if ratio <= target else "missed"))


def descendants(pid):
    """`pid` and every process below it."""
    children = {}
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(stat.split("/")[2]))
        except (OSError, IndexError, ValueError):
            pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def summed_mb(pid, fields):
    """The sum of `fields` of smaps_rollup over `pid` and its descendants, in MB."""
    total = 0
    for p in descendants(pid):
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.split(":")[0] in fields:
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def pss_mb(pid):
    """The summed PSS of `pid` and its descendants, in MB."""
    return summed_mb(pid, ("Pss",))


def anonymous_mb(pid):
    """The memory of `pid` and its descendants that no file backs (heaps,
    decoded pictures, compiled scripts), in MB. Unlike PSS it does not move
    with the other programs that map the same libraries, which on a shared
    machine come and go between two readings."""
    return summed_mb(pid, ("Anonymous",))


def per_process(pid):
    """"name anonymous MB" of `pid` and each of its descendants."""
    shown = []
    for p in descendants(pid):
        try:
            with open("/proc/%d/comm" % p) as f:
                name = f.read().strip()
        except OSError:
            continue
        shown.append("%s %.1f" % (name, summed_mb_of(p, ("Anonymous",))))
    return ", ".join(shown)


def summed_mb_of(pid, fields):
    """`fields` of smaps_rollup of `pid` alone, in MB."""
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            return sum(int(line.split()[1]) for line in f if line.split(":")[0] in fields) / 1024
    except OSError:
        return 0


class Session(DesktopTestCase):
    """One fresh HOME, XDG folders and session bus."""

    def runTest(self):
        pass


def fresh():
    session = Session()
    session.setUp()
    return session


def stop(proc):
    if proc.poll() is None:
        proc.kill()
        proc.wait()


def app_startup():
    """Seconds to the "init" answer and the PSS after start-up."""
    session = fresh()
    try:
        probe = session.write_probe(images=[], foreign="", quit=False)
        start = time.monotonic()
        app = session.start(probe)
        if "result" not in app.report("init"):
            raise SystemExit("the app's init failed")
        elapsed = (time.monotonic() - start) * 1000
        time.sleep(2)
        return elapsed, pss_mb(app.proc.pid)
    finally:
        session.tearDown()


def bare_startup():
    session = fresh()
    proc = None
    try:
        start = time.monotonic()
        proc = subprocess.Popen([BARE], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=session.env, text=True)
        if proc.stdout.readline().strip() != "loaded":
            raise SystemExit("the bare web view did not load")
        elapsed = (time.monotonic() - start) * 1000
        time.sleep(2)
        return elapsed, pss_mb(proc.pid)
    finally:
        if proc:
            stop(proc)
            proc.stdout.close()
        session.tearDown()


def screenshot_latency():
    if os.path.exists(SCREENSHOT_CACHE):
        with open(SCREENSHOT_CACHE, "rb") as f:
            shot = f.read()
        kind = "2880x1800 screenshot of %.1f MB" % (len(shot) / 1e6)
    else:
        shot = png_bytes(1440, 900)
        kind = "1440x900 one-colour PNG (run export_bench first for a real screenshot)"
    session = fresh()
    try:
        app, desktop_dir = watching_app(session, settle=1)
        doc_path = os.path.join(session.store, "current", "doc.json")

        def count():
            try:
                with open(doc_path) as f:
                    return len(json.load(f)["chapters"])
            except (OSError, ValueError, KeyError):
                return 0

        latencies = []
        for i in range(SHOTS):
            before = count()
            path = os.path.join(desktop_dir, "Schermafbeelding %02d.png" % i)
            if i % 2:
                # A tool that writes a hidden file and renames it into place.
                hidden = os.path.join(desktop_dir, ".Schermafbeelding %02d.png" % i)
                with open(hidden, "wb") as f:
                    f.write(shot)
                os.rename(hidden, path)
            else:
                with open(path, "wb") as f:
                    f.write(shot)
            written = time.monotonic()
            deadline = written + 10
            while count() <= before:
                if time.monotonic() > deadline:
                    raise SystemExit("screenshot %d did not become a chapter" % i)
                time.sleep(0.002)
            latencies.append((time.monotonic() - written) * 1000)
            time.sleep(0.5)
        return latencies, kind
    finally:
        session.tearDown()


def bench_screenshots():
    """The screenshots of web pages export_bench made, or one plain picture."""
    shots = []
    for path in sorted(glob.glob(os.path.join(SCREENSHOT_FOLDER, "shot-*.png"))):
        with open(path, "rb") as f:
            shots.append(f.read())
    if shots:
        return shots, "%d screenshots of web pages, 2880x1800" % len(shots)
    return [png_bytes(1440, 900)], "a 1440x900 one-colour PNG (run export_bench first for real screenshots)"


def saved_document(session):
    try:
        with open(os.path.join(session.store, "current", "doc.json")) as f:
            return json.load(f)["chapters"]
    except (OSError, ValueError, KeyError):
        return []


def pile_up(session, desktop_dir, shots, count):
    for i in range(count):
        before = len(saved_document(session))
        with open(os.path.join(desktop_dir, "Schermafbeelding %03d.png" % i), "wb") as f:
            f.write(shots[i % len(shots)])
        deadline = time.monotonic() + 30
        while len(saved_document(session)) <= before:
            if time.monotonic() > deadline:
                raise SystemExit("screenshot %d did not become a chapter" % i)
            time.sleep(0.01)


def typed_word_saved(session, app, word):
    """Milliseconds from typing `word` at the end of the document to doc.json holding it."""
    window = session.focused_window(app)
    xdotool("windowfocus", "--sync", window)
    xdotool("key", "ctrl+End")
    time.sleep(0.5)
    xdotool("type", "--delay", "0", word)
    typed = time.monotonic()
    while not any(word in c.get("html", "") for c in saved_document(session)):
        if time.monotonic() > typed + 10:
            return None
        time.sleep(0.002)
    return (time.monotonic() - typed) * 1000


def watching_app(session, settle):
    """The app started in `session` with its Desktop as the watched folder,
    once it answered "init" and had `settle` seconds to finish starting."""
    desktop_dir = os.path.join(session.home, "Desktop")
    os.makedirs(desktop_dir)
    app = session.start(session.write_probe(images=[], foreign="", quit=False))
    app.report("init")
    time.sleep(settle)
    return app, desktop_dir


def texts_read(session):
    """How many screenshots of the current document have their text stored."""
    try:
        return len(os.listdir(os.path.join(session.store, "current", "ocr")))
    except OSError:
        return 0


def memory_now(app):
    return pss_mb(app.proc.pid), anonymous_mb(app.proc.pid), per_process(app.proc.pid)


def piled_up_memory():
    """The memory at start, right after PILED_SHOTS screenshots came in (the
    text recognition, at the lowest priority, still reading them), and once
    it has read them all; the typing delay at the end of that document."""
    shots, kind = bench_screenshots()
    session = fresh()
    try:
        app, desktop_dir = watching_app(session, settle=2)
        at_start = memory_now(app)
        pile_up(session, desktop_dir, shots, PILED_SHOTS)
        time.sleep(3)
        reading = memory_now(app)
        deadline = time.monotonic() + READ_ALL_LIMIT
        while texts_read(session) < PILED_SHOTS and time.monotonic() < deadline:
            time.sleep(1)
        read = texts_read(session)
        time.sleep(3)
        piled = memory_now(app)
        saved = typed_word_saved(session, app, "kwartelkoning")
        return at_start, reading, piled, read, saved, kind
    finally:
        session.tearDown()


def main():
    if not os.path.exists(PAGELARK) or not os.path.exists(BARE):
        print("skipped: %s or %s is not built (GTK or WebKitGTK missing)" % (PAGELARK, BARE))
        return
    if not os.environ.get("DISPLAY"):
        print("skipped: no X display")
        return
    if "startup" in PARTS:
        startup()
    if "memory" in PARTS:
        memory()
    if "latency" in PARTS:
        latency()


def startup():
    bare_startup()  # warm the file cache for both
    app_startup()
    ours, theirs, our_pss, their_pss = [], [], [], []
    for _ in range(RUNS):
        t, m = app_startup()
        ours.append(t)
        our_pss.append(m)
        t, m = bare_startup()
        theirs.append(t)
        their_pss.append(m)
    report("start-up to init", statistics.median(ours), "bare web view loaded", statistics.median(theirs), 1.1)
    report("PSS after start-up", statistics.median(our_pss), "bare web view", statistics.median(their_pss), 1.15,
           unit="MB")


def memory():
    at_start, reading, piled, read, saved, kind = piled_up_memory()
    report("PSS with %d screenshots" % PILED_SHOTS, piled[0], "PSS at start", at_start[0], 1.5, unit="MB")
    report("  anonymous memory, the same", piled[1], "anonymous at start", at_start[1], 1.5, unit="MB")
    print("  texts read: %d of %d" % (read, PILED_SHOTS))
    print("  anonymous MB per process at start: %s; with the screenshots: %s" % (at_start[2], piled[2]))
    print("  while the texts were still being read (3 s after the last screenshot): PSS %.1f MB, "
          "anonymous %.1f MB; per process %s" % reading)
    print("  (%s)" % kind)
    if saved is None:
        print("%-34s not saved within 10 s   (target <= 1000 ms) missed" % "typed word saved, end of document")
    else:
        print("%-34s %9.0f ms   (target <= 1000 ms) %s"
              % ("typed word saved, end of document", saved, "met" if saved <= 1000 else "missed"))


def latency():
    latencies, kind = screenshot_latency()
    median = statistics.median(latencies)
    p95 = sorted(latencies)[int(round(0.95 * (len(latencies) - 1)))]
    print("screenshot latency (%s), %d shots: min %.0f ms, max %.0f ms"
          % (kind, len(latencies), min(latencies), max(latencies)))
    print("%-34s %9.0f ms   (target <= 60 ms) %s" % ("  median", median, "met" if median <= 60 else "missed"))
    print("%-34s %9.0f ms   (target <= 120 ms) %s" % ("  95th percentile", p95, "met" if p95 <= 120 else "missed"))


if __name__ == "__main__":
    main()
