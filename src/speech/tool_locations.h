#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pagelark::speech {

// What the search for the whisper.cpp tool depends on, taken from the
// process environment by the caller so that the search itself is pure.
struct ToolEnvironment {
  std::optional<std::string> path;  // $PATH, if set
  std::optional<std::string> home;  // $HOME, if set
};

// Where the whisper.cpp tool is looked for, in order (the first executable
// file wins): a local install (/usr/local/bin/whisper-cli, or whisper-cpp,
// the name older releases install), then "whisper-cli" in each
// folder of PATH, then ~/.local/bin/whisper-cli (where
// `tools/setup.sh speech` installs it) and /usr/bin/whisper-cli. Only
// absolute folders of PATH count: an empty or relative entry would make the
// program that dictation runs depend on the current folder. A location that
// is already listed is not listed again.
std::vector<std::filesystem::path> toolLocations(const ToolEnvironment& environment);

// Where the dialog that chooses the tool opens: the folder of the tool
// chosen before, when it still exists; else ~/.local/bin when it exists;
// else the home folder; else nothing (the dialog's own choice). `exists`
// says whether a folder exists, so that the choice itself is pure.
std::optional<std::filesystem::path> toolChooserFolder(const ToolEnvironment& environment,
                                                       const std::optional<std::string>& chosenTool,
                                                       const std::function<bool(const std::filesystem::path&)>& exists);

// The environment of this process.
ToolEnvironment currentToolEnvironment();

}  // namespace pagelark::speech
