#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace pagelark {

// The XDG autostart entry that starts the application at login, hidden
// (the window waits for a screenshot or the hot key). The entry's presence
// is the setting: a user who removes it in the desktop's own settings has
// switched it off.
class Autostart {
 public:
  // `file` is ~/.config/autostart/<application id>.desktop; `program` the
  // absolute path of the program the entry starts.
  Autostart(std::filesystem::path file, std::filesystem::path program, std::string appId)
      : file_(std::move(file)), program_(std::move(program)), appId_(std::move(appId)) {}

  bool offered() const { return !file_.empty() && !program_.empty(); }
  bool enabled() const;
  // Writes the entry (atomically) or removes it.
  Status set(bool enabled) const;

  // The entry's text, valid for desktop-file-validate.
  static std::string entryText(const std::filesystem::path& program, const std::string& appId);
  // `program` as one argument of an Exec line: quoted when it holds a
  // character the desktop entry format reserves, "%" doubled.
  static std::string execArgument(const std::string& program);

 private:
  std::filesystem::path file_;
  std::filesystem::path program_;
  std::string appId_;
};

}  // namespace pagelark
