#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"

namespace pagelark {

// What a save dialog proposes and which files it shows.
struct SaveDialogRequest {
  std::string suggestedName;  // for example "notes.zip"
  std::string filterName;     // for example "Zip-archief"
  std::string pattern;        // for example "*.zip"
};

// What an open dialog asks for.
struct OpenDialogRequest {
  std::string title;  // for example "Programma voor spraakherkenning kiezen"
  // The folder the dialog opens in; empty leaves it to the dialog.
  std::filesystem::path folder;
};

// What the desktop's own screenshot tool gave back.
struct DesktopScreenshot {
  enum class Outcome {
    saved,        // `file` holds the image
    cancelled,    // the user closed the tool without taking one
    unavailable,  // no screenshot service answers in this session
    failed,       // the service answered with an error or not in time
  };
  Outcome outcome = Outcome::unavailable;
  std::filesystem::path file;
};

// The desktop services the core needs. Each has a real binding (GTK, GIO)
// and a headless one that reports what it was asked to do.
class Desktop {
 public:
  using Path = std::filesystem::path;

  virtual ~Desktop() = default;

  // Opens a web address with the default browser; the outcome is not read.
  virtual void openURL(const std::string& url) = 0;
  // Opens a file or folder with its default application.
  virtual void openFile(const Path& path) = 0;
  // What a reveal that finds no file manager does: one the user asked for
  // says so; the one after an export, which the user did not ask for,
  // stays quiet.
  enum class OnFailure { tell, stayQuiet };
  // Shows the file selected in the file manager.
  virtual void reveal(const Path& path, OnFailure onFailure) = 0;
  // Moves a file to the user's Trash.
  virtual Status trash(const Path& path) = 0;
  // Puts text and HTML on the clipboard as one item.
  virtual Status setClipboard(const std::string& text, const std::string& html) = 0;
  // Puts the image `bytes` on the clipboard and tells `done` whether it
  // did; false when they do not load as an image, and then the clipboard is
  // left as it was. A binding that decodes does so away from the main loop;
  // `done` runs on the main loop, perhaps before this returns. `source`
  // names the file they were read from, for reports only: the binding never
  // opens it.
  virtual void setClipboardImage(std::string bytes, const Path& source, std::function<void(bool)> done) = 0;
  // The image on the clipboard as PNG bytes; `done` gets nothing when the
  // clipboard holds no image. It may run before this returns.
  virtual void readClipboardImage(std::function<void(std::optional<std::string>)> done) = 0;

  // Shows the window in front and gives it the keyboard.
  virtual void showWindow() = 0;
  // Shows the window in front without taking the keyboard from the
  // application the user is working in.
  virtual void revealWindow() = 0;
  virtual void hideWindow() = 0;
  // Ends the application through its normal path.
  virtual void quit() = 0;

  // Asks the user where to save; `done` gets nothing when cancelled. It may
  // run before this returns.
  virtual void chooseSavePath(const SaveDialogRequest& request, std::function<void(std::optional<Path>)> done) = 0;

  // Asks the user for a folder; `done` gets nothing when cancelled. It may
  // run before this returns.
  virtual void chooseFolder(const std::string& title, std::function<void(std::optional<Path>)> done) = 0;

  // Asks the user for an existing file; `done` gets nothing when cancelled.
  // It may run before this returns.
  virtual void chooseOpenPath(const OpenDialogRequest& request, std::function<void(std::optional<Path>)> done) = 0;

  // Asks the desktop's own screenshot tool for a screenshot: the user picks
  // the screen, a window or an area there. `done` runs once, on the main
  // loop, when the tool is done or gave up; perhaps before this returns.
  virtual void takeScreenshot(std::function<void(DesktopScreenshot)> done) = 0;

  // The application id of the application in front, when known.
  virtual std::optional<std::string> frontmostApplication() = 0;
  // The process that owns the window in front, when the session tells.
  virtual std::optional<std::int64_t> frontmostProcess() { return std::nullopt; }

  // Whether the global hot key works in this session: a key grab on X11
  // does; under Wayland (XWayland included) the desktop decides.
  virtual bool hasGlobalHotKey() { return false; }
  // Whether the desktop places the window and keeps it from staying above
  // others (a Wayland compositor), so the settings can say so.
  virtual bool desktopPlacesWindow() { return false; }
};

}  // namespace pagelark
