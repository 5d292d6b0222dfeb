"""A GNOME session manager on the test's session bus, run with the system's
Python (python3-gi). It takes client registrations and inhibitors as
gnome-session does, and on a "logout" line on its standard input ends the
session the way gnome-session does: QueryEndSession to every client, their
answers, a wait while anything inhibits logging out (at most 10 s), then
EndSession and the answers. "force" sends EndSession without asking first,
as a forced logout does, and "stop" sends Stop. It prints what happens, one line each:
"ready", "registered APP_ID", "inhibit FLAGS REASON", "uninhibit",
"answered QUERY|END OK APP_ID", "ended". Other programs on the bus (the
accessibility bus launcher) may register too; each client gets its own
object."""

import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

MANAGER_PATH = "/org/gnome/SessionManager"
LOGOUT = 1
MANAGER_XML = """<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="UnregisterClient"><arg type="o" direction="in"/></method>
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="u" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="Uninhibit"><arg type="u" direction="in"/></method>
    <method name="IsInhibited"><arg type="u" direction="in"/><arg type="b" direction="out"/></method>
  </interface>
</node>"""
CLIENT_XML = """<node>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse"><arg type="b" direction="in"/><arg type="s" direction="in"/></method>
    <signal name="QueryEndSession"><arg type="u"/></signal>
    <signal name="EndSession"><arg type="u"/></signal>
    <signal name="CancelEndSession"/>
    <signal name="Stop"/>
  </interface>
</node>"""

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
inhibitors = {}  # cookie -> flags
clients = {}  # object path -> app id
state = {"next": 1, "phase": None, "waited": 0, "waiting": set()}


def say(*words):
    print(*words, flush=True)


def inhibited(flags):
    return any(f & flags for f in inhibitors.values())


def on_manager_call(connection, sender, path, interface, method, args, invocation):
    if method == "RegisterClient":
        path = "%s/Client%d" % (MANAGER_PATH, len(clients) + 1)
        clients[path] = args[0]
        bus.register_object(path, client_info, on_client_call, None, None)
        say("registered", args[0])
        invocation.return_value(GLib.Variant("(o)", (path,)))
    elif method == "UnregisterClient":
        invocation.return_value(None)
    elif method == "Inhibit":
        cookie = state["next"]
        state["next"] += 1
        inhibitors[cookie] = args[3]
        say("inhibit", args[3], args[2])
        invocation.return_value(GLib.Variant("(u)", (cookie,)))
    elif method == "Uninhibit":
        if inhibitors.pop(args[0], None) is not None:
            say("uninhibit")
        invocation.return_value(None)
    elif method == "IsInhibited":
        invocation.return_value(GLib.Variant("(b)", (inhibited(args[0]),)))


def emit(signal):
    state["waiting"] = set(clients)
    arguments = None if signal == "Stop" else GLib.Variant("(u)", (0,))
    for path in clients:
        bus.emit_signal(None, path, "org.gnome.SessionManager.ClientPrivate", signal, arguments)


def end_when_free():
    # gnome-session asks the user what to do about inhibitors; this one
    # waits for them, as a user who lets the apps finish would.
    if inhibited(LOGOUT) and state["waited"] < 100:
        state["waited"] += 1
        return True
    state["phase"] = "END"
    emit("EndSession")
    return False


def on_client_call(connection, sender, path, interface, method, args, invocation):
    invocation.return_value(None)
    if method != "EndSessionResponse":
        return
    phase = state["phase"]
    say("answered", phase, int(args[0]), clients.get(path, "?"))
    state["waiting"].discard(path)
    if state["waiting"]:
        return
    if phase == "QUERY":
        state["phase"] = "WAIT"
        GLib.timeout_add(100, end_when_free)
    elif phase == "END":
        say("ended")


def on_input(channel, condition):
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    command = line.strip()
    if command == "logout":
        state["phase"] = "QUERY"
        emit("QueryEndSession")
    elif command == "force":
        state["phase"] = "END"
        emit("EndSession")
    elif command == "stop":
        emit("Stop")
    return True


def on_name(connection, name):
    say("ready")


manager_info = Gio.DBusNodeInfo.new_for_xml(MANAGER_XML).interfaces[0]
client_info = Gio.DBusNodeInfo.new_for_xml(CLIENT_XML).interfaces[0]
bus.register_object(MANAGER_PATH, manager_info, on_manager_call, None, None)
Gio.bus_own_name_on_connection(bus, "org.gnome.SessionManager", Gio.BusNameOwnerFlags.NONE, on_name, None)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
loop = GLib.MainLoop()
loop.run()
