/*
 * Works out where the speech tool may lie and which folder the dialog for choosing it opens in.
 * currentToolEnvironment reads PATH and HOME into a plain value and the other two functions decide
 * from it, so toolLocations touches no disk and toolChooserFolder looks only through the exists
 * callback.
 */
#include "speech/tool_locations.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace pagelark::speech {

namespace {

constexpr std::string_view toolName = "whisper-cli";

}  // namespace

std::vector<std::filesystem::path> toolLocations(const ToolEnvironment& environment) {
  std::vector<std::filesystem::path> locations = {"/usr/local/bin/whisper-cli", "/usr/local/bin/whisper-cpp"};
  auto add = [&](const std::filesystem::path& folder) {
    // Normalising lets "/usr/bin/" and "/usr//bin" give the same candidate, so the duplicate test
    // catches both; links are not resolved.
    std::filesystem::path candidate = (folder / toolName).lexically_normal();
    if (std::find(locations.begin(), locations.end(), candidate) == locations.end()) locations.push_back(candidate);
  };
  if (environment.path) {
    std::string_view rest = *environment.path;
    while (true) {
      // For "/opt/bin::bin" the folders are "/opt/bin", "" and "bin", and only the first is added.
      // Without a colon, substr takes all that is left.
      size_t colon = rest.find(':');
      std::filesystem::path folder(std::string(rest.substr(0, colon)));
      if (folder.is_absolute()) add(folder);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (environment.home && std::filesystem::path(*environment.home).is_absolute()) {
    add(std::filesystem::path(*environment.home) / ".local" / "bin");
  }
  add("/usr/bin");
  return locations;
}

std::optional<std::filesystem::path> toolChooserFolder(
    const ToolEnvironment& environment, const std::optional<std::string>& chosenTool,
    const std::function<bool(const std::filesystem::path&)>& exists) {
  if (chosenTool) {
    std::filesystem::path folder = std::filesystem::path(*chosenTool).parent_path();
    // A bare tool name has an empty parent, which is not absolute, so the home folders are tried
    // next.
    if (folder.is_absolute() && exists(folder)) return folder;
  }
  if (!environment.home || !std::filesystem::path(*environment.home).is_absolute()) return std::nullopt;
  std::filesystem::path home(*environment.home);
  if (std::filesystem::path bin = home / ".local" / "bin"; exists(bin)) return bin;
  if (exists(home)) return home;
  return std::nullopt;
}

ToolEnvironment currentToolEnvironment() {
  ToolEnvironment environment;
  if (const char* path = std::getenv("PATH")) environment.path = path;
  if (const char* home = std::getenv("HOME")) environment.home = home;
  return environment;
}

}  // namespace pagelark::speech
