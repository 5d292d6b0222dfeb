/*
 * Checks the native messaging manifests, the JSON files that tell a browser where the host program
 * is and which extension may talk to it. The manifest texts are parsed back and compared field by
 * field; writeUserManifests() is run on a temporary home, and both its outcome per browser and the
 * files on disk are examined. A browser counts as installed when its own settings folder exists,
 * unless the caller asks for all browsers.
 */
#include "browser_host/host_manifests.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "browser_host/json_value.h"
#include "browser_host/protocol.h"

namespace pagelark::browserlink {
namespace {

namespace fs = std::filesystem;

class BrowserHostManifests : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/pagelark-manifests-XXXXXX";
    home = mkdtemp(pattern);
    // Only the path is set; the folder is not created, so each test starts with no browser
    // installed and makes the folders it needs.
    config = home + "/.config";
  }
  void TearDown() override { fs::remove_all(home); }
  std::string home, config;
};

TEST_F(BrowserHostManifests, NameTheHostAndTheExtension) {
  auto chromium = JsonValue::parse(chromiumHostManifest("/opt/x y/host"));
  ASSERT_TRUE(chromium);
  EXPECT_EQ(chromium->find("name")->string(), hostName);
  EXPECT_EQ(chromium->find("path")->string(), "/opt/x y/host");
  EXPECT_EQ(chromium->find("type")->string(), "stdio");
  // Chromium names the extension by its origin, with scheme and closing slash, while Firefox uses
  // a plain id under another key. Neither key may stand in for the other.
  EXPECT_EQ(chromium->find("allowed_origins")->items().at(0).string(),
            "chrome-extension://ppfdcihinnmpjpmjmkjhejnbhinpgpgc/");
  auto firefox = JsonValue::parse(firefoxHostManifest("/h"));
  ASSERT_TRUE(firefox);
  EXPECT_EQ(firefox->find("allowed_extensions")->items().at(0).string(), firefoxExtensionId);
  EXPECT_FALSE(firefox->find("allowed_origins"));
}

TEST_F(BrowserHostManifests, WrittenOnlyForBrowsersThatHaveRun) {
  fs::create_directories(config + "/chromium");
  fs::create_directories(home + "/.mozilla");
  auto outcomes = writeUserManifests(home, config, "/usr/libexec/pagelark/pagelark-browser-host");
  std::map<std::string, ManifestOutcome::Status> status;
  for (const auto& outcome : outcomes) status[outcome.browser] = outcome.status;
  EXPECT_EQ(status["Chromium"], ManifestOutcome::Status::Written);
  EXPECT_EQ(status["Firefox"], ManifestOutcome::Status::Written);
  EXPECT_EQ(status["Google Chrome"], ManifestOutcome::Status::NotInstalled);
  // Browsers that are not installed are reported too. Because [] adds a missing key, a wrong
  // browser name in the lookups above would also raise this count.
  EXPECT_EQ(status.size(), 6u);
  EXPECT_TRUE(fs::exists(config + "/chromium/NativeMessagingHosts/org.pagelark.browser_host.json"));
  EXPECT_TRUE(fs::exists(home + "/.mozilla/native-messaging-hosts/org.pagelark.browser_host.json"));
  // Looking for a browser must not create its folder, or the next run would take that browser for
  // installed.
  EXPECT_FALSE(fs::exists(config + "/google-chrome"));

  // A second run finds them in place; a changed host path rewrites them.
  for (const auto& outcome : writeUserManifests(home, config, "/usr/libexec/pagelark/pagelark-browser-host")) {
    if (outcome.browser == "Chromium") {
      EXPECT_EQ(outcome.status, ManifestOutcome::Status::Unchanged);
    }
  }
  for (const auto& outcome : writeUserManifests(home, config, "/elsewhere/host")) {
    if (outcome.browser == "Chromium") {
      EXPECT_EQ(outcome.status, ManifestOutcome::Status::Written);
    }
  }
  std::ifstream in(config + "/chromium/NativeMessagingHosts/org.pagelark.browser_host.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("/elsewhere/host"), std::string::npos);
}

TEST_F(BrowserHostManifests, EveryBrowserOnRequest) {
  int written = 0;
  // The last argument asks for all browsers. No settings folder exists yet, so the missing parents
  // have to be created as well, as the nested Brave path shows.
  for (const auto& outcome : writeUserManifests(home, config, "/h", true)) {
    written += outcome.status == ManifestOutcome::Status::Written;
  }
  EXPECT_EQ(written, 6);
  EXPECT_TRUE(fs::exists(config + "/BraveSoftware/Brave-Browser/NativeMessagingHosts/org.pagelark.browser_host.json"));
}

TEST_F(BrowserHostManifests, UnwritableFolderIsReported) {
  fs::create_directories(config + "/vivaldi");
  // A plain file where the folder belongs makes the write fail even for root, whom permission bits
  // would not stop. The temporary stream closes the file at the end of the statement.
  std::ofstream(config + "/vivaldi/NativeMessagingHosts") << "a file in the way";
  for (const auto& outcome : writeUserManifests(home, config, "/h")) {
    if (outcome.browser == "Vivaldi") {
      EXPECT_EQ(outcome.status, ManifestOutcome::Status::Failed);
      EXPECT_FALSE(outcome.error.empty());
    }
  }
}

}  // namespace
}  // namespace pagelark::browserlink
