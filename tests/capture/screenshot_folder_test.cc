/*
 * Checks where screenshots are expected to be saved, in two stages: reading the save location out
 * of Spectacle's settings text, then choosing a folder from that value, the GNOME folder under
 * Pictures and the desktop. The second stage builds a fresh home folder on disk for each case,
 * because the choice depends on what exists there.
 */
#include "capture/screenshot_folder.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace pagelark::testing {
namespace {

TEST(ScreenshotFolder, SpectacleSaveLocationIsReadFromItsGroup) {
  struct Case {
    const char* what;
    const char* text;
    std::optional<std::string> location;
  };
  // Only a group named exactly [ImageSave] counts, so the same key under [General] or
  // [ImageSave][Old] is passed over. Spaces around the equals sign are dropped, while the one
  // inside "My Shots" stays. In the escapes case the file text holds \s and \\, which are read as
  // a space and a single backslash.
  const Case cases[] = {
      {"plain", "[ImageSave]\nimageSaveLocation=file:///home/a/Shots\n", "file:///home/a/Shots"},
      {"among other groups and keys",
       "[General]\nimageSaveLocation=file:///wrong\n\n[ImageSave]\ntranslatedScreenshotsName=Schermafdrukken\n"
       "imageSaveLocation = file:///home/a/My Shots\n[GuiConfig]\nx=1\n",
       "file:///home/a/My Shots"},
      {"KDE escapes", "[ImageSave]\nimageSaveLocation=file:///home/a/\\sx\\\\y\n", "file:///home/a/ x\\y"},
      {"other group only", "[Save]\nimageSaveLocation=file:///home/a/Shots\n", std::nullopt},
      {"nested group of that name", "[ImageSave][Old]\nimageSaveLocation=file:///x\n", std::nullopt},
      {"no key", "[ImageSave]\nlastSaveLocation=file:///x\n", std::nullopt},
      {"empty text", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(spectacleSaveLocation(c.text), c.location);
  }
}

TEST(ScreenshotFolder, ResolvesTheToolsFolderWhenSomethingIsThere) {
  struct Case {
    const char* what;
    std::optional<std::string> spectaclerc;  // "%HOME%" stands for the home folder
    std::vector<std::string> present;        // relative to home
    std::string translatedName;
    bool picturesKnown;
    std::string expected;  // relative to home
  };
  // A Spectacle value that is not empty settles the matter: if its target is missing or is no file
  // URL, the result is Desktop even though Pictures/Screenshots exists. With no value or an empty
  // one, the translated name under Pictures is tried first, then "Screenshots", then Desktop. In
  // the tilde case a home of /t/home turns ~/in~ into /t/home/in/t/home, which is why "in%HOME%"
  // is both created and expected.
  const Case cases[] = {
      {"Spectacle folder",
       "[ImageSave]\nimageSaveLocation=file://%HOME%/Pictures/Shots\n",
       {"Pictures/Shots", "Pictures/Screenshots"},
       "Screenshots",
       true,
       "Pictures/Shots"},
      {"Spectacle folder with a tilde",
       "[ImageSave]\nimageSaveLocation=file://~/Pictures/Shots\n",
       {"Pictures/Shots"},
       "Screenshots",
       true,
       "Pictures/Shots"},
      {"every tilde is replaced",
       "[ImageSave]\nimageSaveLocation=file://~/in~\n",
       {"in" + std::string("%HOME%")},
       "Screenshots",
       true,
       "in%HOME%"},
      {"escaped characters in the URL",
       "[ImageSave]\nimageSaveLocation=file://%HOME%/My%20Shots\n",
       {"My Shots"},
       "Screenshots",
       true,
       "My Shots"},
      {"Spectacle folder missing",
       "[ImageSave]\nimageSaveLocation=file://%HOME%/Gone\n",
       {"Pictures/Screenshots"},
       "Screenshots",
       true,
       "Desktop"},
      {"Spectacle value that is no file URL",
       "[ImageSave]\nimageSaveLocation=smb://server/shots\n",
       {"Pictures/Screenshots"},
       "Screenshots",
       true,
       "Desktop"},
      {"a file counts as something",
       "[ImageSave]\nimageSaveLocation=file://%HOME%/shots-file\n",
       {"shots-file"},
       "Screenshots",
       true,
       "shots-file"},
      {"empty Spectacle value falls to GNOME",
       "[ImageSave]\nimageSaveLocation=\n",
       {"Pictures/Screenshots"},
       "Screenshots",
       true,
       "Pictures/Screenshots"},
      {"GNOME folder", std::nullopt, {"Pictures/Screenshots"}, "Screenshots", true, "Pictures/Screenshots"},
      {"GNOME folder translated",
       std::nullopt,
       {"Pictures/Schermafdrukken", "Pictures/Screenshots"},
       "Schermafdrukken",
       true,
       "Pictures/Schermafdrukken"},
      {"translation missing on disk",
       std::nullopt,
       {"Pictures/Screenshots"},
       "Schermafdrukken",
       true,
       "Pictures/Screenshots"},
      {"nothing there", std::nullopt, {"Pictures"}, "Screenshots", true, "Desktop"},
      {"Pictures unknown", std::nullopt, {"Pictures/Screenshots"}, "Screenshots", false, "Desktop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::path home = dir / "home";
    auto expand = [&](std::string text) {
      // 6 is the length of "%HOME%". The search restarts from the beginning after each replacement
      // and ends because the home path does not contain the marker itself.
      for (size_t at; (at = text.find("%HOME%")) != std::string::npos;) text.replace(at, 6, home.string());
      return text;
    };
    ScreenshotFolderSettings settings;
    settings.home = home;
    settings.configDir = home / ".config";
    if (c.picturesKnown) settings.picturesDir = home / "Pictures";
    // No case creates this folder, so Desktop is expected as the last resort without having to
    // exist.
    settings.desktopDir = home / "Desktop";
    settings.screenshotsName = c.translatedName;
    // Creates the home folder along with it, which the plain file written directly into home needs
    // later.
    std::filesystem::create_directories(settings.configDir);
    // Without a text no file is written, so those cases also cover a missing spectaclerc.
    if (c.spectaclerc) writeText(settings.configDir / "spectaclerc", expand(*c.spectaclerc));
    for (const std::string& entry : c.present) {
      std::filesystem::path path = home / expand(entry);
      // Tests the entry before expansion, so a temporary path that happens to contain "file"
      // cannot turn a folder into a file.
      if (entry.find("file") != std::string::npos) {
        writeText(path, "x");
      } else {
        std::filesystem::create_directories(path);
      }
    }
    EXPECT_EQ(resolveScreenshotFolder(settings), home / expand(c.expected));
  }
}

}  // namespace
}  // namespace pagelark::testing
