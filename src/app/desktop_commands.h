#pragma once

#include "app/app_config.h"
#include "app/autostart.h"
#include "app/capture_import.h"
#include "app/dispatcher.h"
#include "base/lifetime.h"
#include "ports/desktop.h"
#include "store/app_store.h"

namespace pagelark {

// How the app lives on the desktop: which folders are watched for
// screenshots, whether it starts at login, and whether the global hot key
// works. Every method answers the same status object:
//   {"folders":[{"path","state":"watched"|"missing"|"unwatchable","standIn"}],
//    "chosen": bool, "startAtLogin": bool, "startAtLoginOffered": bool,
//    "hotKey": bool, "hotKeyNote": text or null}
class DesktopCommands {
 public:
  DesktopCommands(AppStore& store, Desktop& desktop, CaptureImport& capture, const AppConfig& config)
      : store_(store),
        desktop_(desktop),
        capture_(capture),
        autostart_(config.autostartFile, config.program, config.appId) {}

  void registerWith(Dispatcher& dispatcher);

 private:
  void status(const Json& args, const Reply& reply);
  void addFolder(const Json& args, const Reply& reply);
  void removeFolder(const Json& args, const Reply& reply);
  void startAtLogin(const Json& args, const Reply& reply);

  Json statusJson();
  void setFolders(std::vector<std::string> folders, const Reply& reply);

  AppStore& store_;
  Desktop& desktop_;
  CaptureImport& capture_;
  Autostart autostart_;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
