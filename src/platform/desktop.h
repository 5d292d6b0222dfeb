#pragma once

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
  // Shows the file selected in the file manager.
  virtual void reveal(const Path& path) = 0;
  // Moves a file to the user's Trash.
  virtual Status trash(const Path& path) = 0;
  // Puts text and HTML on the clipboard as one item.
  virtual Status setClipboard(const std::string& text, const std::string& html) = 0;
  // Puts the image in the file on the clipboard; false when the file does
  // not load as an image, and then the clipboard is left as it was.
  virtual bool setClipboardImage(const Path& path) = 0;

  virtual void showWindow() = 0;
  virtual void hideWindow() = 0;
  // Ends the application through its normal path.
  virtual void quit() = 0;

  // Asks the user where to save; `done` gets nothing when cancelled. It may
  // run before this returns.
  virtual void chooseSavePath(const SaveDialogRequest& request,
                              std::function<void(std::optional<Path>)> done) = 0;

  // The application id of the application in front, when known.
  virtual std::optional<std::string> frontmostApplication() = 0;
};

// The page in the web view, as far as the core writes into it.
class WebPage {
 public:
  virtual ~WebPage() = default;
  // Evaluates `script` in the page without waiting for its result.
  virtual void evaluateScript(const std::string& script) = 0;
};

}  // namespace pagelark
