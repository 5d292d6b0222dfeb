#pragma once

#include "app/app_config.h"
#include "app/autostart.h"
#include "app/capture_import.h"
#include "app/dispatcher.h"
#include "app/gnome_shortcut.h"
#include "base/lifetime.h"
#include "ports/desktop.h"
#include "store/app_store.h"

namespace pagelark {

// How the app lives on the desktop: which folders are watched for
// screenshots, whether it starts at login, and whether the global hot key
// works. Every method answers the same status object:
//   {"folders":[{"path","state":"watched"|"missing"|"unwatchable","standIn"}],
//    "chosen": bool, "startAtLogin": bool, "startAtLoginOffered": bool,
//    "hotKey": bool, "hotKeyNote": text or null,
//    "wayland": bool (the desktop places the window), "gnomeShortcutOffered": bool, "gnomeShortcut": key as the user
//    reads it, or null}
// GNOME's own custom shortcut is offered only where the app has no hot key
// of its own (X11 or the GlobalShortcuts portal).
class DesktopCommands {
 public:
  DesktopCommands(AppStore& store, Desktop& desktop, CaptureImport& capture, const AppConfig& config)
      : store_(store),
        desktop_(desktop),
        capture_(capture),
        autostart_(config.autostartFile, config.program, config.appId),
        shortcut_(config.toggleCommand) {}

  void registerWith(Dispatcher& dispatcher);

 private:
  void status(const Json& args, const Reply& reply);
  void addFolder(const Json& args, const Reply& reply);
  void removeFolder(const Json& args, const Reply& reply);
  void startAtLogin(const Json& args, const Reply& reply);
  void gnomeShortcut(const Json& args, const Reply& reply);
  // "desktop:takeScreenshot": the desktop's own screenshot tool (see
  // CaptureImport::takeScreenshot); answers {} once it is done, also after
  // a cancel, or fails with the reason in Dutch.
  void takeScreenshot(const Json& args, const Reply& reply);

  Json statusJson();
  void setFolders(std::vector<std::string> folders, const Reply& reply);

  AppStore& store_;
  Desktop& desktop_;
  CaptureImport& capture_;
  Autostart autostart_;
  GnomeShortcut shortcut_;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
