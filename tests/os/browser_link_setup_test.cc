/*
 * Checks how SystemBrowserLinkSetup reports the state of installed browsers and writes their
 * native messaging manifests, on a made-up machine in a temporary folder. The fixture points the
 * paths in `places` below one root, and its helpers add programs, processes, manifests and
 * listening host sockets there. The tests arrange that tree first, then build the setup from
 * `places`, compare the states from status() and look at the files installManifests() leaves. One
 * test covers a mix of browsers, the other a host program that cannot run.
 */
#include "os/browser_link_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "browser_host/socket_folder.h"
#include "tests/browser_host/fake_host.h"

namespace pagelark::testing {
namespace {

namespace fs = std::filesystem;

// A scratch machine: installed programs under `system`, processes under
// `proc` (each an exe link), the user's home and the host sockets.
class BrowserLinkSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name into this array, so it must be writable and not a pointer to
    // a literal.
    char pattern[] = "/tmp/pagelark-setup-XXXXXX";
    root = mkdtemp(pattern);
    places.home = root + "/home";
    places.configHome = root + "/home/.config";
    places.socketFolder = root + "/run";
    places.systemRoot = root + "/system";
    places.procRoot = root + "/proc";
    places.hostPath = root + "/opt/pagelark/pagelark-browser-host";
    places.extensionFolder = root + "/extension";
    for (const std::string& folder : {places.home, places.configHome, places.socketFolder, places.procRoot}) {
      fs::create_directories(folder);
    }
    // As the host makes it: only then are its sockets this user's hosts.
    fs::permissions(places.socketFolder, fs::perms::owner_all);
    fs::create_directories(root + "/opt/pagelark");
    // The host has to exist and be executable, or browsers would be reported as hostMissing and no
    // manifest would be written.
    std::ofstream(places.hostPath) << "#!/bin/sh\n";
    fs::permissions(places.hostPath, fs::perms::owner_all);
  }
  void TearDown() override {
    for (int fd : sockets) close(fd);
    fs::remove_all(root);
  }

  // `program` is an absolute path that is appended to the root: "/usr/bin/firefox-esr" becomes
  // <root>/system/usr/bin/firefox-esr. The file is empty and gets no execute bit.
  void install(const std::string& program) {
    fs::create_directories(fs::path(places.systemRoot + program).parent_path());
    std::ofstream(places.systemRoot + program) << "";
  }
  void runProcess(int pid, const std::string& program) {
    fs::create_directories(places.procRoot + "/" + std::to_string(pid));
    // The link holds the path without the scratch root, as a real /proc exe link would. It may
    // dangle, since create_symlink does not need its target to exist.
    fs::create_symlink(program, places.procRoot + "/" + std::to_string(pid) + "/exe");
  }
  void userManifest(const std::string& folder) {
    fs::create_directories(folder);
    std::ofstream(folder + "/org.pagelark.browser_host.json") << "{}";
  }
  // A live host (this test process stands in for it) of browser `pid`.
  void host(int pid) {
    // The name joins the browser's pid with this test's own pid, which stays alive for the whole
    // test. The descriptor is kept so the socket goes on listening until TearDown.
    sockets.push_back(browserlink::listenAt(places.socketFolder + "/" + browserlink::socketName(pid, getpid())));
  }

  // Reduces a status to id and state, so the order of the browsers does not matter when comparing.
  // Along the way it checks that each browser comes with some advice.
  std::map<std::string, std::string> states(const Json& status) {
    std::map<std::string, std::string> result;
    for (const Json& browser : status["browsers"]) {
      result[browser["id"]] = browser["state"];
      EXPECT_FALSE(browser["advice"].get<std::string>().empty()) << browser.dump();
    }
    return result;
  }

  std::string root;
  SystemBrowserLinkSetup::Places places;
  std::vector<int> sockets;
};

TEST_F(BrowserLinkSetupTest, EachInstalledBrowserGetsItsStateAndInstallingWritesTheMissingManifests) {
  // Chromium has a process and a live host; Firefox is only installed; Chrome runs with a manifest
  // but no host; Brave has a manifest but no process. So the four differ in state.
  install("/usr/lib/chromium/chromium");
  runProcess(100, "/usr/lib/chromium/chromium");
  host(100);
  install("/usr/bin/firefox-esr");
  install("/opt/google/chrome/chrome");
  runProcess(200, "/opt/google/chrome/chrome");
  userManifest(places.configHome + "/google-chrome/NativeMessagingHosts");
  install("/usr/bin/brave-browser");
  userManifest(places.configHome + "/BraveSoftware/Brave-Browser/NativeMessagingHosts");
  // A host whose parent is no browser counts for none.
  runProcess(300, "/usr/bin/gedit");
  host(300);

  SystemBrowserLinkSetup setup(places);
  EXPECT_EQ(states(setup.status()), (std::map<std::string, std::string>{
                                        {"chromium", "connected"},
                                        {"chrome", "extensionMissing"},
                                        {"brave", "notRunning"},
                                        {"firefox", "manifestMissing"},
                                    }));

  Json installed = setup.installManifests();
  EXPECT_EQ(installed["failed"], Json::array());
  // Chrome and Brave are listed as written too, although a manifest was already there. JSON arrays
  // compare by position, so the order counts here.
  EXPECT_EQ(installed["written"], Json::array({"Chromium", "Google Chrome", "Brave", "Firefox"}));
  std::ifstream manifest(places.home + "/.mozilla/native-messaging-hosts/org.pagelark.browser_host.json");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(manifest)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(places.hostPath), std::string::npos);
  EXPECT_NE(text.find("browser-link@pagelark.org"), std::string::npos);
  // With the manifest in place Firefox moves on from manifestMissing, and as it has no process it
  // is now notRunning.
  EXPECT_EQ(states(setup.status())["firefox"], "notRunning");
  EXPECT_FALSE(fs::exists(places.configHome + "/vivaldi")) << "nothing is written for a browser that is not there";
}

// A build configured for one prefix and installed to another names a host
// that is not there: a manifest pointing at it would only turn "koppeling
// ontbreekt" into "niet gestart". Nothing is written and the user is told.
TEST_F(BrowserLinkSetupTest, HostThatCannotRunIsReportedAndNoManifestIsWritten) {
  struct Case {
    const char* name;
    std::function<void(const std::string& host)> make;
  };
  const Case cases[] = {
      {"missing", [](const std::string& host) { fs::remove(host); }},
      {"not executable", [](const std::string& host) { fs::permissions(host, fs::perms::owner_read); }},
      {"a folder",
       [](const std::string& host) {
         fs::remove(host);
         fs::create_directories(host);
       }},
      {"a relative path", [this](const std::string&) { places.hostPath = "pagelark-browser-host"; }},
  };
  install("/usr/bin/chromium");
  install("/usr/bin/firefox-esr");
  // Chromium is running here, yet hostMissing is expected below for it as well as for the idle
  // Firefox: a missing host outranks the process state.
  runProcess(100, "/usr/lib/chromium/chromium");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied before make() runs, because the relative path case overwrites places.hostPath and the
    // old value is needed to put things back.
    std::string host = places.hostPath;
    c.make(host);
    SystemBrowserLinkSetup setup(places);
    Json installed = setup.installManifests();
    EXPECT_EQ(installed["written"], Json::array());
    ASSERT_EQ(installed["failed"].size(), 2u) << installed.dump();
    for (const Json& failed : installed["failed"]) {
      std::string error = failed["error"];
      EXPECT_NE(error.find("hulpprogramma"), std::string::npos) << error;
      EXPECT_NE(error.find(places.hostPath), std::string::npos) << error;
    }
    EXPECT_FALSE(fs::exists(places.configHome + "/chromium/NativeMessagingHosts/org.pagelark.browser_host.json"));
    EXPECT_FALSE(fs::exists(places.home + "/.mozilla/native-messaging-hosts/org.pagelark.browser_host.json"));
    EXPECT_EQ(states(setup.status()),
              (std::map<std::string, std::string>{{"chromium", "hostMissing"}, {"firefox", "hostMissing"}}));
    // Put back for the next case.
    places.hostPath = host;
    // Whatever the case left must go first: a folder or a file with only read permission could not
    // be opened for writing. remove_all also accepts a path that is already gone.
    fs::remove_all(host);
    std::ofstream(host) << "#!/bin/sh\n";
    fs::permissions(host, fs::perms::owner_all);
  }
}

}  // namespace
}  // namespace pagelark::testing
