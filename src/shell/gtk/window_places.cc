/*
 * Keeps the window's last frame in a JSON file, one entry per monitor layout, and works out the
 * frame to open with. Each move or resize restarts a timer, and when it fires or flush() forces
 * it, remember() reads the file, replaces the current layout's entry and writes the file back.
 * Opening looks up the same layout key and otherwise takes the default frame. Both directions skip
 * displays that are not X11. The timer id is the shared state: nonzero means a write is still
 * pending.
 */
#include "shell/gtk/window_places.h"

#include <gdk/gdkx.h>
// Xlib's macro would turn our Status into int in the headers below.
#undef Status

#include <filesystem>
#include <optional>
#include <vector>

#include "base/files.h"
#include "base/json.h"

namespace pagelark {
namespace {

constexpr guint kSettleMillis = 400;

std::filesystem::path placeFile() { return std::filesystem::path(g_get_user_state_dir()) / "pagelark" / "window.json"; }

std::vector<shell::Rect> monitorRects(GdkDisplay* display) {
  std::vector<shell::Rect> rects;
  for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    rects.push_back({double(area.x), double(area.y), double(area.width), double(area.height)});
  }
  return rects;
}

// Gives nothing without a monitor, so each caller chooses its own fallback area.
std::optional<shell::Rect> workAreaOf(GdkMonitor* monitor) {
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return shell::Rect{double(area.x), double(area.y), double(area.width), double(area.height)};
}

GdkMonitor* primaryMonitor(GdkDisplay* display) {
  if (!display) return nullptr;
  // GDK may report no primary monitor; the first one then stands in, and null is left for a
  // display with none.
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

// A missing, unreadable or malformed file counts as an empty object, so lookups find nothing and
// the next write starts afresh.
Json readPlaces() {
  Result<std::string> text = files::readFile(placeFile());
  std::optional<Json> places = text ? parseJson(*text) : std::nullopt;
  return places && places->is_object() ? *places : Json::object();
}

// All four fields must be numbers; one missing or of another type rejects the whole entry.
std::optional<shell::Rect> rectFrom(const Json& place) {
  if (!place.is_object()) return std::nullopt;
  shell::Rect rect;
  for (auto [key, field] : {std::pair{"x", &rect.x}, std::pair{"y", &rect.y}, std::pair{"width", &rect.width},
                            std::pair{"height", &rect.height}}) {
    auto value = place.find(key);
    if (value == place.end() || !value->is_number()) return std::nullopt;
    *field = value->get<double>();
  }
  return rect;
}

std::optional<shell::Rect> rememberedFrame(GdkDisplay* display) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Json places = readPlaces();
  auto found = places.find(shell::monitorLayout(monitorRects(display)));
  std::optional<shell::Rect> saved = found == places.end() ? std::nullopt : rectFrom(*found);
  if (!saved) return std::nullopt;
  // Into the work area of the monitor that holds the window's middle.
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_point(display, int(saved->x + saved->width / 2), int(saved->y + saved->height / 2));
  return shell::restoredFrame(*saved, workAreaOf(monitor).value_or(shell::fallbackWorkArea));
}

}  // namespace

// The timer callback holds a raw pointer to this object, so it must not outlive it. A pending
// place is dropped here unless flush() ran first.
WindowPlaces::~WindowPlaces() {
  if (timer_) g_source_remove(timer_);
}

shell::Rect WindowPlaces::openingFrame(GdkDisplay* display) const {
  if (std::optional<shell::Rect> remembered = rememberedFrame(display)) return *remembered;
  return shell::windowFrame(workAreaOf(primaryMonitor(display)));
}

void WindowPlaces::changed() {
  // Restarting the wait turns a whole drag into one write, 400 ms after its last step.
  if (timer_) g_source_remove(timer_);
  timer_ = g_timeout_add(
      kSettleMillis,
      +[](gpointer self) -> gboolean {
        auto* places = static_cast<WindowPlaces*>(self);
        // Cleared before the source ends, since a stale id would later be passed to
        // g_source_remove.
        places->timer_ = 0;
        places->remember();
        return G_SOURCE_REMOVE;
      },
      this);
}

void WindowPlaces::flush() {
  if (!timer_) return;
  g_source_remove(timer_);
  timer_ = 0;
  remember();
}

void WindowPlaces::remember() {
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkDisplay* display = window_ ? gtk_widget_get_display(widget) : nullptr;
  // A hidden window leaves the stored place untouched.
  if (!display || !GDK_IS_X11_DISPLAY(display) || !gtk_widget_get_visible(widget)) return;
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window_, &x, &y);
  gtk_window_get_size(window_, &width, &height);
  // Read again right before writing, so that entries of other monitor layouts survive.
  Json places = readPlaces();
  places[shell::monitorLayout(monitorRects(display))] = Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
  std::optional<std::string> text = dumpJson(places);
  const std::filesystem::path file = placeFile();
  if (text && files::createDirectories(file.parent_path())) (void)files::writeFileAtomic(file, *text);
}

}  // namespace pagelark
