#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace pagelark {

// Pagelark's own entry among GNOME's custom keyboard shortcuts, for a GNOME
// without the GlobalShortcuts portal (GNOME 43 to 47): GNOME Settings
// daemon runs the entry's command when its key is pressed. Everything goes
// through GSettings (the media-keys "custom-keybindings" list and the
// relocatable custom-keybinding schema), never through dconf's files.
//
// The entry lives at a path of its own, so it is told apart from the
// user's entries by its path alone: adding never touches another entry,
// and removing takes exactly this one out of the list. Main loop only.
class GnomeShortcut {
 public:
  // The path of Pagelark's entry.
  static constexpr const char* entryPath = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/pagelark/";

  // `command` is what the key runs (the program with --toggle).
  explicit GnomeShortcut(std::string command) : command_(std::move(command)) {}

  // Whether GNOME's custom shortcut schemas are installed and a command is known.
  bool offered() const;
  // The key of Pagelark's entry as GNOME stores it ("<Shift><Alt>n"); nothing
  // when the entry is not in the list.
  std::optional<std::string> boundKey() const;
  // Adds the entry with the first proposed key that no other shortcut uses
  // (an entry already there is kept as it is), or takes it out of the list
  // and clears it.
  Status set(bool on) const;

  // The keys proposed, in order.
  static const std::vector<std::string>& proposedKeys();
  // "<Shift><Alt>n" as a user reads it: "Shift+Alt+N".
  static std::string readable(const std::string& accelerator);
  // One form for comparing two accelerators: modifiers sorted and named
  // alike ("<Primary>", "<Ctrl>" and "<Control>" are one), letter case ignored.
  static std::string normalized(const std::string& accelerator);

 private:
  std::string command_;
};

}  // namespace pagelark
