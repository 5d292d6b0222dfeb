"""Private D-Bus buses and polling for the process tests.

Standard library only: the tests' own Python imports it, and so do the
helpers that run under Debian's /usr/bin/python3 for its packages
(dbusmock, PyGObject).
"""

import subprocess
import time

_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{kind}</type>
  <listen>{listen}</listen>
  <auth>EXTERNAL</auth>{services}
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def bus_config(kind, listen, activation=False):
    """The configuration of a bus of `kind` ("session" or "system") that
    listens on `listen` (a D-Bus address such as unix:path=… or unix:dir=…)
    and lets everyone talk to everyone; with `activation`, it starts the
    machine's session services on demand."""
    services = "\n  <standard_session_servicedirs/>" if activation else ""
    return _CONFIG.format(kind=kind, listen=listen, services=services)


def start_bus(config_path, config, env=None):
    """Writes `config` to `config_path` and runs a dbus-daemon on it;
    returns the daemon and its address ("" when it did not start)."""
    with open(config_path, "w") as f:
        f.write(config)
    bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config_path, "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
    address = bus.stdout.readline().strip()
    bus.stdout.close()
    return bus, address


def wait_for(check, timeout, what):
    """Polls `check` until it returns something true, and returns that;
    fails after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.1)
