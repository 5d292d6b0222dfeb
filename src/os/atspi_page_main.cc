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

namespace {

constexpr int exitFound = 0;
constexpr int exitNothing = 1;
constexpr int exitUsage = 2;
constexpr int exitNoBus = 3;

// The walk for a document gives up after this many nodes: a heavy page
// has tens of thousands, and the document is near the top.
constexpr int maximumNodes = 3000;

struct Ref {
  AtspiAccessible* object = nullptr;
  explicit Ref(AtspiAccessible* o) : object(o) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : object(other.object) { other.object = nullptr; }
  ~Ref() {
    if (object) g_object_unref(object);
  }
};

bool hasState(AtspiAccessible* object, AtspiStateType state) {
  AtspiStateSet* set = atspi_accessible_get_state_set(object);
  if (!set) return false;
  bool has = atspi_state_set_contains(set, state);
  g_object_unref(set);
  return has;
}

AtspiRole roleOf(AtspiAccessible* object) { return atspi_accessible_get_role(object, nullptr); }

std::string text(gchar* value) {
  std::string result = value ? value : "";
  g_free(value);
  return result;
}

// The accessibility bus runs only when something started it; asking
// atspi to connect would start it, so look first.
bool accessibilityBusRunning() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.a11y.Bus"), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
  bool running = false;
  if (reply) {
    g_variant_get(reply, "(b)", &running);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return running;
}

// The document the active window embeds: the browser names the active
// tab's document through the EMBEDS relation; without one, the first
// showing web document breadth-first.
std::optional<Ref> documentOf(AtspiAccessible* frame) {
  GArray* relations = atspi_accessible_get_relation_set(frame, nullptr);
  std::optional<Ref> found;
  if (relations) {
    for (guint i = 0; i < relations->len && !found; ++i) {
      AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
      if (atspi_relation_get_relation_type(relation) == ATSPI_RELATION_EMBEDS &&
          atspi_relation_get_n_targets(relation) > 0) {
        found.emplace(atspi_relation_get_target(relation, 0));
      }
    }
    for (guint i = 0; i < relations->len; ++i) g_object_unref(g_array_index(relations, AtspiRelation*, i));
    g_array_free(relations, TRUE);
  }
  if (found && found->object) return found;

  std::deque<Ref> queue;
  queue.emplace_back(static_cast<AtspiAccessible*>(g_object_ref(frame)));
  for (int visited = 0; !queue.empty() && visited < maximumNodes; ++visited) {
    Ref node = std::move(queue.front());
    queue.pop_front();
    if (roleOf(node.object) == ATSPI_ROLE_DOCUMENT_WEB && hasState(node.object, ATSPI_STATE_SHOWING)) {
      return node;
    }
    gint count = atspi_accessible_get_child_count(node.object, nullptr);
    for (gint i = 0; i < count; ++i) {
      if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node.object, i, nullptr)) {
        queue.emplace_back(child);
      }
    }
  }
  return std::nullopt;
}

// Firefox names the address DocURL, Chromium URI; either may sit among the
// document's attributes or the object's.
std::string addressOf(AtspiAccessible* document) {
  if (AtspiDocument* iface = atspi_accessible_get_document_iface(document)) {
    for (const char* key : {"DocURL", "URI"}) {
      std::string value = text(atspi_document_get_document_attribute_value(iface, const_cast<gchar*>(key), nullptr));
      if (!value.empty()) {
        g_object_unref(iface);
        return value;
      }
    }
    g_object_unref(iface);
  }
  std::string value;
  if (GHashTable* attributes = atspi_accessible_get_attributes(document, nullptr)) {
    for (const char* key : {"DocURL", "URI"}) {
      if (auto* found = static_cast<const char*>(g_hash_table_lookup(attributes, key)); found && *found) {
        value = found;
        break;
      }
    }
    g_hash_table_unref(attributes);
  }
  return value;
}

// Windows the browsers mark as private by their title; their page is never
// read.
bool privateWindow(const std::string& frameName) {
  gchar* folded = g_utf8_casefold(frameName.c_str(), -1);
  std::string name = folded ? folded : "";
  g_free(folded);
  for (const char* mark : {"private browsing", "privénavigatie", "incognito", "inprivate"}) {
    gchar* markFolded = g_utf8_casefold(mark, -1);
    bool found = name.find(markFolded) != std::string::npos;
    g_free(markFolded);
    if (found) return true;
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
  if (!desktop.object) return exitNothing;
  gint applications = atspi_accessible_get_child_count(desktop.object, nullptr);
  for (gint a = 0; a < applications; ++a) {
    Ref application(atspi_accessible_get_child_at_index(desktop.object, a, nullptr));
    if (!application.object) continue;
    if (pid && long(atspi_accessible_get_process_id(application.object, nullptr)) != *pid) continue;
    gint windows = atspi_accessible_get_child_count(application.object, nullptr);
    for (gint w = 0; w < windows; ++w) {
      Ref frame(atspi_accessible_get_child_at_index(application.object, w, nullptr));
      if (!frame.object || !hasState(frame.object, ATSPI_STATE_ACTIVE)) continue;
      // The active window is the one in front; whatever it shows decides.
      if (privateWindow(text(atspi_accessible_get_name(frame.object, nullptr)))) return exitNothing;
      std::optional<Ref> document = documentOf(frame.object);
      if (!document) return exitNothing;
      std::string url = addressOf(document->object);
      if (url.empty()) return exitNothing;
      std::string title = text(atspi_accessible_get_name(document->object, nullptr));
      std::printf("%s\n%s\n", url.c_str(), title.c_str());
      return exitFound;
    }
  }
  return exitNothing;
}
