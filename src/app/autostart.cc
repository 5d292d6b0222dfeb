/*
 * Switches starting at login on and off through one desktop entry file. No flag is kept beside it,
 * so enabled asks the disk. set gets the content from entryText, which runs the program path
 * through execArgument.
 */
#include "app/autostart.h"

#include "base/files.h"
#include "base/texts.h"

namespace pagelark {

bool Autostart::enabled() const { return offered() && files::exists(file_); }

Status Autostart::set(bool enabled) const {
  if (!offered()) return fileError(FileError::unsupported);
  if (!enabled) {
    // An entry that is already gone counts as switched off, not as an error.
    if (!files::exists(file_)) return {};
    return files::removeFile(file_);
  }
  if (Status made = files::createDirectories(file_.parent_path()); !made) return made;
  return files::writeFileAtomic(file_, entryText(program_, appId_));
}

std::string Autostart::execArgument(const std::string& program) {
  std::string escaped;
  bool quote = false;
  for (char c : program) {
    if (c == '%') {
      escaped += "%%";
      continue;
    }
    if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos) quote = true;
    // Inside quotes these four take a backslash; in the file itself every
    // backslash is doubled once more.
    if (c == '"' || c == '`' || c == '$') escaped += "\\\\";
    // With the character itself added below, one backslash becomes four in the file, and a double
    // quote becomes two backslashes and the quote.
    if (c == '\\') escaped += "\\\\\\";
    escaped += c;
  }
  return quote ? "\"" + escaped + "\"" : escaped;
}

std::string Autostart::entryText(const std::filesystem::path& program, const std::string& appId) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Pagelark\n";
  text += "Comment=" + std::string(texts::autostartComment) + "\n";
  text += "Exec=" + execArgument(program.string()) + " --hidden\n";
  text += "Icon=" + appId + "\n";
  text += "Terminal=false\n";
  text += "NoDisplay=true\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

}  // namespace pagelark
