#pragma once

#include <functional>
#include <memory>

#include "base/lifetime.h"
#include "ports/event_loop.h"
#include "shell/gtk/shortcuts_portal.h"

namespace pagelark {

// The global hot key Shift+Alt+N that shows and hides the window: a key
// grab on X11 and, under Wayland, the desktop's GlobalShortcuts portal
// where it offers one. Elsewhere `pagelark --toggle` stands in.
class HotKey {
 public:
  // `toggle` runs on the main loop at each press; `available` says whether
  // the key works from any application (on X11 at once, through the
  // portal once the desktop has bound it).
  HotKey(EventLoop& loop, std::function<void()> toggle, std::function<void(bool)> available);
  ~HotKey();
  HotKey(const HotKey&) = delete;
  HotKey& operator=(const HotKey&) = delete;

  void bind();

 private:
  EventLoop& loop_;
  std::function<void()> toggle_;
  std::function<void(bool)> available_;
  std::unique_ptr<ShortcutsPortal> portal_;
  bool grabbed_ = false;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
