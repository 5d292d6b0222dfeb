"""The page lookup's median and p99 through the app's own code path (the
process in front from the X display, then linuxpage::lookUp) against real
Chromium with Pagelark's extension: the host confirms with the extension;
answered from the host's memory alone; and with the browser stopped
(SIGSTOP), where the host answers from memory after its wait. Then the
confirmed lookup against Firefox ESR, and the accessibility fallback
against Firefox ESR without the extension, when they can run.

    python3 bench/browser_link_bench.py [BUILD_DIR]
"""

import json
import os
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
if len(sys.argv) > 1:
    os.environ["PAGELARK_BUILD_DIR"] = os.path.abspath(sys.argv[1])
sys.path.insert(0, os.path.join(HERE, "..", "tests", "tools"))

from browsers import BUILD_DIR, CHROMIUM, FIREFOX, BrowserSession, wait_for  # noqa: E402
from test_browser_app import PAGE_READER, start_accessibility_bus  # noqa: E402

LOOKUPS = os.path.join(BUILD_DIR, "bench", "browser_link_lookups")


def lookups(session, pid, **options):
    """`pid` is only checked: the lookup finds the process in front itself."""
    args = [LOOKUPS, "--folder", session.sockets]
    for key, value in options.items():
        args += ["--" + key, str(value)]
    return json.loads(subprocess.run(args, capture_output=True, text=True, check=True, timeout=600,
                                     env=session.env).stdout)


def report(rows):
    for name, r in rows:
        print("%-40s runs %4d  found %4d  via a11y %4d  median %7.3f ms  p99 %7.3f ms  max %7.3f ms"
              % (name, r["runs"], r["found"], r["accessibility"], r["medianMs"], r["p99Ms"], r["maxMs"]))


def firefox_accessibility():
    session = BrowserSession()
    try:
        if not os.path.exists(PAGE_READER) or not start_accessibility_bus(session):
            print("the accessibility bus or pagelark-page-reader is missing; fallback not measured")
            return
        session.env.pop("NO_AT_BRIDGE", None)
        session.env["GNOME_ACCESSIBILITY"] = "1"
        profile = os.path.join(session.tmp, "firefox-plain")
        os.makedirs(profile)
        session._launch([FIREFOX, "--no-remote", "--profile", profile, session.url("/fox.html")], "firefox.log")
        session.focus(session.window_named("Vossenpagina"))
        wait_for(lambda: lookups(session, 0, runs=1, accessibility=1)["found"], 60, "the page through AT-SPI")
        report([("Firefox ESR, accessibility fallback", lookups(session, 0, runs=100, accessibility=1))])
    finally:
        session.close()


def firefox():
    session = BrowserSession()
    try:
        browser = session.start_firefox(session.url("/fox.html"))
        session.focus(session.window_named("Vossenpagina"))
        wait_for(lambda: session.probe(pid=browser.pid)["page"], 60, "the page in front")
        report([("Firefox ESR, confirmed by the browser", lookups(session, browser.pid, runs=1000))])
    finally:
        session.close()


def main():
    if FIREFOX:
        firefox()
        firefox_accessibility()
    else:
        print("firefox-esr is not installed; Firefox not measured")
    if not CHROMIUM:
        print("chromium is not installed; nothing to measure")
        return
    session = BrowserSession()
    try:
        browser = session.start_chromium(session.url("/one.html"))
        session.focus(session.window_named("Eerste pagina"))
        wait_for(lambda: session.probe(pid=browser.pid)["page"], 30, "the page in front")
        rows = [("Chromium, confirmed by the browser", lookups(session, browser.pid, runs=1000)),
                ("Chromium, from the host's memory", lookups(session, browser.pid, runs=1000, confirm=0))]
        os.kill(browser.pid, signal.SIGSTOP)
        try:
            rows.append(("Chromium stopped (limit 1000, wait 250)", lookups(session, browser.pid, runs=10)))
        finally:
            os.kill(browser.pid, signal.SIGCONT)
        report(rows)
    finally:
        session.close()


if __name__ == "__main__":
    main()
