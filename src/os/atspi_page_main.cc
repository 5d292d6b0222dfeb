// pagelark-page-reader: the page in the focused browser window, read
// through the accessibility tree (AT-SPI).
//
//   pagelark-page-reader [--pid N] [--timeout-ms N]
//
// Prints the document's address on the first line and its title on the
// second and exits 0; exits 1 when the focused window shows no web
// document, 3 when the accessibility bus is not running. --pid accepts only
// a window of that process.
//
// It runs as a process of its own because libatspi keeps process-wide
// state on a D-Bus connection and aborts the process when it is used
// without a bus: the app never loads it, and a browser that hangs costs
// one short timeout here, never a stuck thread in the app.

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>

#include "base/glib_handles.h"

namespace {

namespace glib = pagelark::glib;

constexpr int exitFound = 0;
constexpr int exitNothing = 1;
constexpr int exitUsage = 2;
constexpr int exitNoBus = 3;

// The walk for a document gives up after this many nodes: a heavy page
// has tens of thousands, and the document is near the top.
constexpr int maximumNodes = 3000;

using Ref = glib::Object<AtspiAccessible>;

bool hasState(AtspiAccessible* object, AtspiStateType state) {
  glib::Object<AtspiStateSet> set(atspi_accessible_get_state_set(object));
  return set && atspi_state_set_contains(set.get(), state);
}

AtspiRole roleOf(AtspiAccessible* object) { return atspi_accessible_get_role(object, nullptr); }

std::string text(gchar* value) { return glib::str(glib::Text(value)); }

// The accessibility bus runs only when something started it; asking
// atspi to connect would start it, so look first.
bool accessibilityBusRunning() {
  glib::Object<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return false;
  glib::Variant reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", "org.a11y.Bus"), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr));
  gboolean running = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &running);
  return running;
}

// The document the active window embeds: the browser names the active
// tab's document through the EMBEDS relation; without one, the first
// showing web document breadth-first.
std::optional<Ref> documentOf(AtspiAccessible* frame) {
  glib::Handle<GArray, g_array_unref> relations(atspi_accessible_get_relation_set(frame, nullptr));
  std::optional<Ref> found;
  if (relations) {
    g_array_set_clear_func(relations.get(), [](gpointer item) { g_object_unref(*static_cast<AtspiRelation**>(item)); });
    for (guint i = 0; i < relations->len && !found; ++i) {
      AtspiRelation* relation = g_array_index(relations.get(), AtspiRelation*, i);
      if (atspi_relation_get_relation_type(relation) == ATSPI_RELATION_EMBEDS &&
          atspi_relation_get_n_targets(relation) > 0) {
        found.emplace(atspi_relation_get_target(relation, 0));
      }
    }
  }
  if (found && *found) return found;

  std::deque<Ref> queue;
  queue.push_back(glib::ref(frame));
  for (int visited = 0; !queue.empty() && visited < maximumNodes; ++visited) {
    Ref node = std::move(queue.front());
    queue.pop_front();
    if (roleOf(node.get()) == ATSPI_ROLE_DOCUMENT_WEB && hasState(node.get(), ATSPI_STATE_SHOWING)) {
      return node;
    }
    gint count = atspi_accessible_get_child_count(node.get(), nullptr);
    for (gint i = 0; i < count; ++i) {
      if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node.get(), i, nullptr)) {
        queue.emplace_back(child);
      }
    }
  }
  return std::nullopt;
}

// Firefox names the address DocURL, Chromium URI; either may sit among the
// document's attributes or the object's.
std::string addressOf(AtspiAccessible* document) {
  if (glib::Object<AtspiDocument> iface{atspi_accessible_get_document_iface(document)}) {
    for (const char* key : {"DocURL", "URI"}) {
      std::string value =
          text(atspi_document_get_document_attribute_value(iface.get(), const_cast<gchar*>(key), nullptr));
      if (!value.empty()) return value;
    }
  }
  if (glib::HashTable attributes{atspi_accessible_get_attributes(document, nullptr)}) {
    for (const char* key : {"DocURL", "URI"}) {
      if (auto* found = static_cast<const char*>(g_hash_table_lookup(attributes.get(), key)); found && *found) {
        return found;
      }
    }
  }
  return {};
}

// Windows the browsers mark as private by their title; their page is never
// read.
bool privateWindow(const std::string& frameName) {
  std::string name = text(g_utf8_casefold(frameName.c_str(), -1));
  for (const char* mark : {"private browsing", "privénavigatie", "incognito", "inprivate"}) {
    if (name.find(text(g_utf8_casefold(mark, -1))) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<long> pid;
  int timeoutMs = 300;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (i + 1 >= argc) return exitUsage;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(argv[++i], &end, 10);
    if (*end != '\0' || errno != 0 || value <= 0) return exitUsage;
    if (flag == "--pid") {
      pid = value;
    } else if (flag == "--timeout-ms") {
      timeoutMs = int(std::min(value, 5000L));
    } else {
      return exitUsage;
    }
  }

  if (!accessibilityBusRunning()) return exitNoBus;
  // Anything but 0 (connected) or 1 (already connected) means there is no
  // usable bus, and every further call would abort the process.
  int init = atspi_init();
  if (init != 0 && init != 1) return exitNoBus;
  atspi_set_timeout(timeoutMs, timeoutMs);

  Ref desktop(atspi_get_desktop(0));
  if (!desktop) return exitNothing;
  gint applications = atspi_accessible_get_child_count(desktop.get(), nullptr);
  for (gint a = 0; a < applications; ++a) {
    Ref application(atspi_accessible_get_child_at_index(desktop.get(), a, nullptr));
    if (!application) continue;
    if (pid && long(atspi_accessible_get_process_id(application.get(), nullptr)) != *pid) continue;
    gint windows = atspi_accessible_get_child_count(application.get(), nullptr);
    for (gint w = 0; w < windows; ++w) {
      Ref frame(atspi_accessible_get_child_at_index(application.get(), w, nullptr));
      if (!frame || !hasState(frame.get(), ATSPI_STATE_ACTIVE)) continue;
      // The active window is the one in front; whatever it shows decides.
      if (privateWindow(text(atspi_accessible_get_name(frame.get(), nullptr)))) return exitNothing;
      std::optional<Ref> document = documentOf(frame.get());
      if (!document) return exitNothing;
      std::string url = addressOf(document->get());
      if (url.empty()) return exitNothing;
      std::string title = text(atspi_accessible_get_name(document->get(), nullptr));
      std::printf("%s\n%s\n", url.c_str(), title.c_str());
      return exitFound;
    }
  }
  return exitNothing;
}
