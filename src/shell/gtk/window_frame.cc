/*
 * Builds an undecorated window whose own margins stand in for the title bar and borders. framed()
 * puts the content in an event box and leaves strips free around it; edgeAt() turns a pointer
 * position on those strips into a resize edge or a move. Presses and hovering both go through
 * edgeUnder(), so the cursor shows what a press would do. The constructor connects the window's
 * signals but does not show the window itself.
 */
#include "shell/gtk/window_frame.h"

#include <cmath>
#include <optional>

#include "base/build_config.h"

namespace pagelark {
namespace {

// The strip along the window's edges that moves (top) and resizes (the
// other edges and the corners) the window.
constexpr int kMoveStrip = 10;
constexpr int kResizeStrip = 5;
// Corners reach further along the edges than the strips are thick, so that they are easier to hit.
constexpr int kCorner = 16;

// Which edge of the window a point of the frame lies on, or nothing for the
// move strip.
std::optional<GdkWindowEdge> edgeAt(double x, double y, int width, int height) {
  // In a window 300 wide and 200 high, the right corners start at x = 284 and the bottom strip at
  // y = 195.
  bool left = x < kCorner, right = x >= width - kCorner;
  bool top = y < kResizeStrip, bottom = y >= height - kResizeStrip;
  bool nearTop = y < kCorner, nearBottom = y >= height - kCorner;
  // The move strip is thicker than the resize strip, so a top corner counts only in its outer 5
  // pixels: (10, 2) resizes north-west, while (10, 7) still moves the window.
  if (nearTop && left && (top || x < kResizeStrip)) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (nearTop && right && (top || x >= width - kResizeStrip)) return GDK_WINDOW_EDGE_NORTH_EAST;
  // The bottom strip is no thicker than the resize strip, so the bottom corners need no such test.
  if (nearBottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (nearBottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (y >= kMoveStrip && x < kResizeStrip) return GDK_WINDOW_EDGE_WEST;
  if (y >= kMoveStrip && x >= width - kResizeStrip) return GDK_WINDOW_EDGE_EAST;
  // The top edge between the corners ends here too: the window can be moved there but not resized
  // northwards.
  return std::nullopt;
}

const char* cursorName(std::optional<GdkWindowEdge> edge) {
  // No edge means a move, as in framePressed().
  if (!edge) return "move";
  switch (*edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
    default:
      return "default";
  }
}

std::optional<GdkWindowEdge> edgeUnder(GtkWidget* frame, double x, double y) {
  return edgeAt(x, y, gtk_widget_get_allocated_width(frame), gtk_widget_get_allocated_height(frame));
}

gboolean framePressed(GtkWidget* frame, GdkEventButton* event, gpointer) {
  // GTK reports double and triple clicks as further events of other types; those and the other
  // buttons are left to other handlers.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(frame));
  if (std::optional<GdkWindowEdge> edge = edgeUnder(frame, event->x, event->y)) {
    // The window manager carries out the drag, so it gets root coordinates, not those of the
    // frame.
    gtk_window_begin_resize_drag(window, *edge, int(event->button), int(event->x_root), int(event->y_root),
                                 event->time);
  } else {
    gtk_window_begin_move_drag(window, int(event->button), int(event->x_root), int(event->y_root), event->time);
  }
  return TRUE;
}

gboolean frameHovered(GtkWidget* frame, GdkEventMotion* event, gpointer) {
  glib::Object<GdkCursor> cursor(
      gdk_cursor_new_from_name(gtk_widget_get_display(frame), cursorName(edgeUnder(frame, event->x, event->y))));
  gdk_window_set_cursor(gtk_widget_get_window(frame), cursor.get());
  return FALSE;
}

// A small grip in the middle of the move strip shows where to take the window.
gboolean drawGrip(GtkWidget* frame, cairo_t* cr, gpointer) {
  double width = gtk_widget_get_allocated_width(frame);
  cairo_set_source_rgb(cr, 0.82, 0.82, 0.82);
  cairo_set_line_width(cr, 3);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // In a window 300 wide the line runs from x = 134 to 166. At y = 5.5 and 3 thick it covers whole
  // pixel rows, from 4 to 7, and stays sharp.
  cairo_move_to(cr, width / 2 - 16, kMoveStrip / 2.0 + 0.5);
  cairo_line_to(cr, width / 2 + 16, kMoveStrip / 2.0 + 0.5);
  cairo_stroke(cr);
  return FALSE;
}

void setUpWindow(GtkWindow* window, GtkApplication* app, const shell::Rect& frame) {
  gtk_window_set_application(window, app);
  gtk_window_set_title(window, "Pagelark");
  gtk_window_set_icon_name(window, PAGELARK_APP_ID);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, TRUE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_stick(window);
  GdkGeometry hints{};
  hints.min_width = int(shell::minimumWidth);
  hints.min_height = int(shell::minimumHeight);
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  // The stored place has fractions while GTK takes whole pixels; rounding turns 419.6 into 420,
  // where a plain cast would give 419.
  gtk_window_set_default_size(window, int(std::lround(frame.width)), int(std::lround(frame.height)));
  gtk_window_move(window, int(std::lround(frame.x)), int(std::lround(frame.y)));

  glib::Object<GtkCssProvider> css(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), "window, window > eventbox { background-color: #ffffff; }", -1, nullptr);
  // The provider is added for the whole screen, so the rule reaches every window of this
  // application, not just this one.
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The content fills the window except for the frame that moves and resizes it.
GtkWidget* framed(GtkWidget* content) {
  // An event box has a GDK window of its own, which lets the bare strips receive presses and
  // motion.
  GtkWidget* edges = gtk_event_box_new();
  gtk_widget_add_events(edges, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(edges, "button-press-event", G_CALLBACK(framePressed), nullptr);
  g_signal_connect(edges, "motion-notify-event", G_CALLBACK(frameHovered), nullptr);
  // Connected after the default handler, so that the grip is painted over the background.
  g_signal_connect_after(edges, "draw", G_CALLBACK(drawGrip), nullptr);
  // These margins must agree with the strips edgeAt() tests, or the content would cover part of
  // them.
  gtk_widget_set_margin_top(content, kMoveStrip);
  gtk_widget_set_margin_start(content, kResizeStrip);
  gtk_widget_set_margin_end(content, kResizeStrip);
  gtk_widget_set_margin_bottom(content, kResizeStrip);
  gtk_container_add(GTK_CONTAINER(edges), content);
  return edges;
}

}  // namespace

WindowFrame::WindowFrame(GtkApplication* app, GtkWidget* content, const shell::Rect& frame,
                         std::function<void()> placeChanged)
    : window_(glib::ref(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)))), placeChanged_(std::move(placeChanged)) {
  GtkWindow* window = window_.get();
  // Size and position are set before configure-event is connected below, so placeChanged_ is not
  // called from within this setup.
  setUpWindow(window, app, frame);
  GtkWidget* edges = framed(content);
  gtk_container_add(GTK_CONTAINER(window), edges);

  // Closing only hides the window; returning TRUE keeps GTK from destroying it, so it can be shown
  // again.
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                     gtk_widget_hide(widget);
                     return TRUE;
                   }),
                   nullptr);
  // Comes for moves as well as changes of size. The handler holds a plain pointer to this object,
  // which is why the destructor destroys the window while the members still exist.
  g_signal_connect(window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<WindowFrame*>(self)->placeChanged_();
                     return FALSE;
                   }),
                   this);
  // Shows the frame and its content only; the window stays hidden until it is shown separately.
  gtk_widget_show_all(edges);
}

// A window belongs to GTK until it is destroyed; the reference of our own
// goes after that, with the handle.
WindowFrame::~WindowFrame() { gtk_widget_destroy(GTK_WIDGET(window_.get())); }

}  // namespace pagelark
