/*
 * Works out the folder in which new screenshots are to be expected.
 * currentScreenshotFolderSettings gathers folders and a translated name from the session, and the
 * other functions decide from that structure and the file system. preferredScreenshotFolder puts
 * Spectacle's configured location before GNOME's folder in Pictures, and resolveScreenshotFolder
 * falls back to the Desktop when the choice does not exist.
 */
#include "capture/screenshot_folder.h"

#include <libintl.h>
#include <locale.h>

#include <glib.h>

#include "base/files.h"
#include "base/glib_handles.h"
#include "base/whitespace.h"

namespace pagelark {
namespace {

// Undoes the escapes KDE's configuration files use in values.
std::string unescapeKdeValue(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept, which also keeps the read of
    // the next character within bounds.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's':
        out += ' ';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      // An unknown escape is kept whole, so "\x" stays "\x" and no character is lost.
      default:
        out += '\\';
        out += value[i];
        break;
    }
  }
  return out;
}

std::string replaceTilde(std::string_view value, const std::string& home) {
  std::string out;
  for (char c : value) {
    if (c == '~') {
      out += home;
    } else {
      out += c;
    }
  }
  return out;
}

// A file URL or a plain absolute path as a path.
std::optional<std::filesystem::path> locationPath(const std::string& location) {
  if (location.starts_with("file:")) {
    // GLib returns null for a URL it cannot turn into a local file name, and the handle then gives
    // no path.
    glib::Text name(g_filename_from_uri(location.c_str(), nullptr, nullptr));
    if (!name) return std::nullopt;
    return std::filesystem::path(name.get());
  }
  if (location.starts_with('/')) return std::filesystem::path(location);
  // A relative path is refused, since nothing here says which folder it would start from.
  return std::nullopt;
}

}  // namespace

std::optional<std::string> spectacleSaveLocation(std::string_view configText) {
  bool inGroup = false;
  std::optional<std::string> found;
  size_t start = 0;
  // The final line needs no line feed: its end is set to the text's size, and `start` then moves
  // one past that, which ends the loop.
  while (start <= configText.size()) {
    size_t end = configText.find('\n', start);
    if (end == std::string_view::npos) end = configText.size();
    std::string_view line = trimWhitespace(configText.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Every header sets the flag anew, so a key of the same name in another group is ignored,
      // and a group that appears twice is read both times.
      inGroup = line == "[ImageSave]";
      continue;
    }
    if (!inGroup) continue;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (trimWhitespace(line.substr(0, equals)) != "imageSaveLocation") continue;
    // As in KDE's own reader, a later entry wins.
    found = unescapeKdeValue(trimWhitespace(line.substr(equals + 1)));
  }
  return found;
}

ScreenshotFolderSettings currentScreenshotFolderSettings() {
  ScreenshotFolderSettings settings;
  settings.home = g_get_home_dir();
  settings.configDir = g_get_user_config_dir();
  if (const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES)) settings.picturesDir = pictures;
  const char* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
  settings.desktopDir = desktop ? std::filesystem::path(desktop) : settings.home / "Desktop";
  // GNOME Shell names the folder in the language of the user's
  // environment, whatever locale this program runs in.
  bind_textdomain_codeset("gnome-shell", "UTF-8");
  // The empty name takes the message language from the environment. uselocale switches only the
  // calling thread, so other threads keep their locale.
  locale_t messages = newlocale(LC_MESSAGES_MASK, "", locale_t(0));
  locale_t previous = messages ? uselocale(messages) : locale_t(0);
  // dgettext returns "Screenshots" itself when there is no translation. The text is copied into
  // the settings before the locale is freed.
  settings.screenshotsName = dgettext("gnome-shell", "Screenshots");
  if (messages) {
    // The previous locale must be back in place before the other is freed, or the thread would go
    // on using a freed one.
    uselocale(previous);
    freelocale(messages);
  }
  return settings;
}

std::optional<std::filesystem::path> preferredScreenshotFolder(const ScreenshotFolderSettings& settings) {
  std::optional<std::string> spectacle;
  // A missing or unreadable file counts the same as one without the entry.
  if (Result<std::string> text = files::readFile(settings.configDir / "spectaclerc"); text.ok()) {
    spectacle = spectacleSaveLocation(*text);
  }
  // An empty value counts as unset. A value that is set but is neither a file URL nor an absolute
  // path gives nothing, without trying Pictures, so resolveScreenshotFolder then answers with the
  // Desktop.
  if (spectacle && !spectacle->empty()) return locationPath(replaceTilde(*spectacle, settings.home.string()));
  if (!settings.picturesDir) return std::nullopt;
  std::filesystem::path translated = *settings.picturesDir / settings.screenshotsName;
  std::filesystem::path english = *settings.picturesDir / "Screenshots";
  // GNOME Shell makes the folder under the translated name when it saves
  // the first screenshot; an English one already there is the one in use.
  if (!files::exists(translated) && files::exists(english)) return english;
  // With neither folder present the translated name is returned, and with both present it wins as
  // well.
  return translated;
}

std::filesystem::path resolveScreenshotFolder(const ScreenshotFolderSettings& settings) {
  std::optional<std::filesystem::path> chosen = preferredScreenshotFolder(settings);
  // Existence is tested on each call, so the answer can change from the Desktop to the chosen
  // folder once that has been made.
  if (chosen && files::exists(*chosen)) return *chosen;
  return settings.desktopDir;
}

}  // namespace pagelark
