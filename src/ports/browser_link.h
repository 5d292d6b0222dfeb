#pragma once

#include <filesystem>

#include "base/json.h"

namespace pagelark {

// The browser link as the settings panel sees it: which browsers can tell
// the page behind a screenshot, and the one step that sets it up for the
// user. The calls read and write small files: run them on a worker.
class BrowserLinkSetup {
 public:
  virtual ~BrowserLinkSetup() = default;
  // {"browsers":[{"id","name","state","advice"}...]}: every installed
  // browser with "connected", "hostMissing" (the host program the
  // manifests name is not there or cannot run), "extensionMissing",
  // "manifestMissing" or "notRunning" and what the user can do, in Dutch.
  virtual Json status() = 0;
  // Writes the per-user host manifests of the installed browsers;
  // {"written":[browser names],"failed":[{"browser","error"}]}, the error
  // in Dutch. Without a runnable host nothing is written: every browser
  // fails with the reason.
  virtual Json installManifests() = 0;
  // The folder with the unpacked extension builds, for "Load unpacked".
  virtual std::filesystem::path extensionFolder() = 0;
};

}  // namespace pagelark
