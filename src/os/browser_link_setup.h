#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ports/browser_link.h"

namespace pagelark {

// The browser link's setup on this machine: browsers found by their
// programs, their host manifests in the user's and the system's folders,
// and the live host sockets, each tied to its browser through the program
// of the browser process (/proc/PID/exe).
class SystemBrowserLinkSetup final : public BrowserLinkSetup {
 public:
  struct Places {
    std::string home;
    std::string configHome;
    std::string socketFolder;
    // Prefixed to every program and system folder looked at; empty on a
    // real system, a scratch tree in tests.
    std::string systemRoot;
    std::string procRoot = "/proc";
    // The host the manifests name and the extension folder.
    std::string hostPath;
    std::filesystem::path extensionFolder;
  };

  // The user's folders, the running program's own host and extension when
  // it runs from a build tree, else the installed ones.
  static Places standardPlaces();

  explicit SystemBrowserLinkSetup(Places places) : places_(std::move(places)) {}

  Json status() override;
  Json installManifests() override;
  std::filesystem::path extensionFolder() override { return places_.extensionFolder; }

 private:
  Places places_;
};

}  // namespace pagelark
