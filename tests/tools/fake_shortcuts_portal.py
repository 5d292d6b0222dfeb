"""A GlobalShortcuts portal on the test's session bus, run with the system's
Python (python3-gi). It answers CreateSession and BindShortcuts as
xdg-desktop-portal does, through Response signals on request objects,
prints "bound ID TRIGGER" once shortcuts are bound, and emits Activated for
the shortcut named by each "press ID" line on its standard input."""

import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PATH = "/org/freedesktop/portal/desktop"
XML = """<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="BindShortcuts">
      <arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>"""

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
session = {}


def request_path(sender, options):
    return "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), options["handle_token"])


def respond(path, results):
    def emit():
        bus.emit_signal(None, path, "org.freedesktop.portal.Request", "Response",
                        GLib.Variant("(ua{sv})", (0, results)))
        return False
    GLib.timeout_add(50, emit)


def call(connection, sender, path, interface, method, params, invocation):
    if method == "CreateSession":
        options = params.unpack()[0]
        handle = "%s/session/%s/%s" % (PATH, sender[1:].replace(".", "_"), options["session_handle_token"])
        session["handle"] = handle
        req = request_path(sender, options)
        invocation.return_value(GLib.Variant("(o)", (req,)))
        respond(req, {"session_handle": GLib.Variant("s", handle)})
    elif method == "BindShortcuts":
        handle, shortcuts, _parent, options = params.unpack()
        req = request_path(sender, options)
        invocation.return_value(GLib.Variant("(o)", (req,)))
        bound = [(name, {"description": GLib.Variant("s", props.get("description", "")),
                         "trigger_description": GLib.Variant("s", props.get("preferred_trigger", ""))})
                 for name, props in shortcuts]
        respond(req, {"shortcuts": GLib.Variant("a(sa{sv})", bound)})
        for name, props in shortcuts:
            print("bound %s %s" % (name, props.get("preferred_trigger", "")), flush=True)


def get_property(connection, sender, path, interface, name):
    return GLib.Variant("u", 1)


node = Gio.DBusNodeInfo.new_for_xml(XML)
bus.register_object(PATH, node.interfaces[0], call, get_property, None)


def read_line(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    words = line.split()
    if words[:1] == ["press"] and "handle" in session:
        bus.emit_signal(None, PATH, "org.freedesktop.portal.GlobalShortcuts", "Activated",
                        GLib.Variant("(osta{sv})", (session["handle"], words[1], 0, {})))
    return True


def acquired(connection, name):
    print("ready", flush=True)


Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, acquired, None)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, read_line)
loop = GLib.MainLoop()
loop.run()
