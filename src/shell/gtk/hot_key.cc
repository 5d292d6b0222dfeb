#include "shell/gtk/hot_key.h"

#include <keybinder.h>

#include <gdk/gdkx.h>
// Xlib's macro would turn our Status into int in the headers below.
#undef Status

#include <cstdlib>

namespace pagelark {
namespace {

constexpr const char* kHotKey = "<Shift><Alt>N";

}  // namespace

HotKey::HotKey(EventLoop& loop, std::function<void()> toggle, std::function<void(bool)> available)
    : loop_(loop), toggle_(std::move(toggle)), available_(std::move(available)) {}

HotKey::~HotKey() {
  portal_.reset();
  if (grabbed_) keybinder_unbind_all(kHotKey);
}

void HotKey::bind() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) {
    // Best effort: where the desktop has the GlobalShortcuts portal, it
    // binds the toggle.
    portal_ = std::make_unique<ShortcutsPortal>(lifetime_.guard([this] { toggle_(); }),
                                                lifetime_.guard([this] { available_(true); }));
    portal_->start();
  }
  GdkDisplay* display = gdk_display_get_default();
  // Global key grabs exist on X11 only.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  keybinder_init();
  // Without this the modifier names are read against the shifted key map
  // and the binding never fires.
  keybinder_set_use_cooked_accelerators(FALSE);
  grabbed_ = keybinder_bind(
      kHotKey,
      +[](const char*, void* self) {
        // Only queue the toggle; the key grab's dispatch is left at once.
        auto* key = static_cast<HotKey*>(self);
        key->loop_.post(key->lifetime_.guard([key] { key->toggle_(); }));
      },
      this);
  // Under XWayland a grab only sees keys typed into X11 windows: no global
  // hot key, although the grab succeeds.
  if (!portal_) available_(grabbed_);
}

}  // namespace pagelark
