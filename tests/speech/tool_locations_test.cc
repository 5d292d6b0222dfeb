/*
 * Checks two path computations that take all they need as arguments: the ordered list of places
 * where the speech tool is looked for, and the folder in which its file dialog opens. Both tests
 * are tables whose row name is printed on failure. The chooser test brings its own answer to "does
 * this folder exist", so its folders need not exist on the machine.
 */
#include "speech/tool_locations.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pagelark::testing {
namespace {

using Paths = std::vector<std::filesystem::path>;

// These two lead each expected list, whatever PATH and HOME say.
const Paths fixed = {"/usr/local/bin/whisper-cli", "/usr/local/bin/whisper-cpp"};

// The comparison with the result is element by element, so the order of the tail counts as much as
// its contents.
Paths after(Paths tail) {
  Paths all = fixed;
  all.insert(all.end(), tail.begin(), tail.end());
  return all;
}

TEST(ToolLocations, FixedPlacesThenPathThenHomeThenUsrBin) {
  struct Case {
    const char* name;
    // Filled as PATH first, then HOME; std::nullopt is an unset variable, while "" is one that is
    // set but empty.
    speech::ToolEnvironment environment;
    Paths expected;
  } cases[] = {
      {"nothing set", {std::nullopt, std::nullopt}, after({"/usr/bin/whisper-cli"})},
      {"PATH folders in their order, then home",
       {"/home/ada/bin:/opt/whisper/bin", "/home/ada"},
       after({"/home/ada/bin/whisper-cli", "/opt/whisper/bin/whisper-cli", "/home/ada/.local/bin/whisper-cli",
              "/usr/bin/whisper-cli"})},
      {"a folder listed before is not listed again",
       {"/usr/local/bin:/usr/bin:/home/ada/.local/bin/", "/home/ada"},
       after({"/usr/bin/whisper-cli", "/home/ada/.local/bin/whisper-cli"})},
      {"empty and relative PATH entries would mean the current folder",
       {":bin:./tools::/srv/tools:", "/home/ada"},
       after({"/srv/tools/whisper-cli", "/home/ada/.local/bin/whisper-cli", "/usr/bin/whisper-cli"})},
      {"an empty PATH", {"", "/home/ada"}, after({"/home/ada/.local/bin/whisper-cli", "/usr/bin/whisper-cli"})},
      {"a relative or empty HOME is ignored",
       {"/srv/tools", "home/ada"},
       after({"/srv/tools/whisper-cli", "/usr/bin/whisper-cli"})},
      {"an empty HOME", {std::nullopt, ""}, after({"/usr/bin/whisper-cli"})},
      {"dot segments are folded",
       {"/srv/./tools/../bin", "/home/ada/"},
       after({"/srv/bin/whisper-cli", "/home/ada/.local/bin/whisper-cli", "/usr/bin/whisper-cli"})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(speech::toolLocations(c.environment), c.expected) << c.name;
  }
}

// The tool's file dialog opens where the tool is likely to be.
TEST(ToolLocations, ChooserOpensAtTheChosenToolElseLocalBinElseHome) {
  struct Case {
    const char* name;
    std::optional<std::string> home;
    std::optional<std::string> chosen;
    std::vector<std::string> existing;
    std::optional<std::filesystem::path> expected;
  } cases[] = {
      {"the folder of the chosen tool",
       "/home/ada",
       "/opt/whisper/bin/whisper-cli",
       {"/opt/whisper/bin", "/home/ada/.local/bin", "/home/ada"},
       "/opt/whisper/bin"},
      {"a chosen tool whose folder is gone",
       "/home/ada",
       "/gone/whisper-cli",
       {"/home/ada/.local/bin", "/home/ada"},
       "/home/ada/.local/bin"},
      {"where the setup installs it",
       "/home/ada",
       std::nullopt,
       {"/home/ada/.local/bin", "/home/ada"},
       "/home/ada/.local/bin"},
      {"the home folder", "/home/ada", std::nullopt, {"/home/ada"}, "/home/ada"},
      {"no usable home", "home/ada", std::nullopt, {"home/ada"}, std::nullopt},
      {"no home at all", std::nullopt, std::nullopt, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Folders match by their exact text. The row with "home/ada" lists that folder as existing, so
    // its empty answer comes from the path being relative and not from the folder being absent.
    auto exists = [&](const std::filesystem::path& folder) {
      return std::find(c.existing.begin(), c.existing.end(), folder.string()) != c.existing.end();
    };
    // PATH stays unset here, as the rows vary only the home, the chosen tool and the folders that
    // exist.
    EXPECT_EQ(speech::toolChooserFolder({std::nullopt, c.home}, c.chosen, exists), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace pagelark::testing
