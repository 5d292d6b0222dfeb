/*
 * Carries out the page's desktop requests; apart from the screenshot, a successful one is answered
 * with a status built afresh from the store, the watch, the autostart entry and the desktop. The
 * folder methods edit a copy of the stored list and hand it to setFolders, which saves, rewatches
 * and answers in that order. addFolder and takeScreenshot answer from a callback, the others
 * before they return.
 */
#include "app/desktop_commands.h"

#include "app/bridge.h"
#include "base/files.h"
#include "base/texts.h"

namespace pagelark {
namespace {

const char* stateName(WatchedFolders::State state) {
  switch (state) {
    case WatchedFolders::State::watched:
      return "watched";
    case WatchedFolders::State::missing:
      return "missing";
    case WatchedFolders::State::unwatchable:
      return "unwatchable";
  }
  return "missing";
}

}  // namespace

void DesktopCommands::registerWith(Dispatcher& dispatcher) {
  dispatcher.add("desktop:status", this, &DesktopCommands::status);
  dispatcher.add("desktop:addFolder", this, &DesktopCommands::addFolder);
  dispatcher.add("desktop:removeFolder", this, &DesktopCommands::removeFolder);
  dispatcher.add("desktop:startAtLogin", this, &DesktopCommands::startAtLogin);
  dispatcher.add("desktop:gnomeShortcut", this, &DesktopCommands::gnomeShortcut);
  dispatcher.add("desktop:takeScreenshot", this, &DesktopCommands::takeScreenshot);
}

Json DesktopCommands::statusJson() {
  Json folders = Json::array();
  for (const WatchedFolders::Status& folder : capture_.status()) {
    Json item = Json::object();
    item["path"] = folder.path.string();
    item["state"] = stateName(folder.state);
    item["standIn"] = folder.standIn ? Json(folder.standIn->string()) : Json(nullptr);
    folders.push_back(std::move(item));
  }
  Json result = Json::object();
  result["folders"] = std::move(folders);
  // Read from the settings, not from the list above: with only the default folder watched,
  // "folders" has an entry and this is false.
  result["chosen"] = !store_.settings().screenshotFolders.empty();
  result["startAtLogin"] = autostart_.enabled();
  result["startAtLoginOffered"] = autostart_.offered();
  bool hotKey = desktop_.hasGlobalHotKey();
  result["hotKey"] = hotKey;
  // The app's own hot key wins: with it the note is null and GNOME's shortcut is neither offered
  // nor looked up. Without it, the note depends on whether that shortcut can be offered.
  bool gnome = !hotKey && shortcut_.offered();
  result["hotKeyNote"] =
      hotKey ? Json(nullptr) : Json(std::string(gnome ? texts::gnomeShortcutNote : texts::waylandHotKeyNote));
  result["gnomeShortcutOffered"] = gnome;
  result["wayland"] = desktop_.desktopPlacesWindow();
  std::optional<std::string> key = gnome ? shortcut_.boundKey() : std::nullopt;
  result["gnomeShortcut"] = key ? Json(GnomeShortcut::readable(*key)) : Json(nullptr);
  return result;
}

void DesktopCommands::status(const Json&, const Reply& reply) { reply.resolve(statusJson()); }

void DesktopCommands::setFolders(std::vector<std::string> folders, const Reply& reply) {
  Result<AppSettings> saved = store_.setScreenshotFolders(std::move(folders));
  // The new folders are in force even when settings.json could not be
  // written; the failure is still the answer.
  capture_.rewatch();
  if (!saved) return reply.fail(saved.error());
  // Built after the rewatch, so a running watch already has the new list.
  reply.resolve(statusJson());
}

void DesktopCommands::addFolder(const Json&, const Reply& reply) {
  desktop_.chooseFolder(std::string(texts::folderChooserTitle),
                        lifetime_.guard([this, reply](std::optional<std::filesystem::path> chosen) {
                          // A cancelled chooser is no error: the page gets the unchanged status.
                          if (!chosen || !chosen->is_absolute()) return reply.resolve(statusJson());
                          // CaptureImport would silently leave such a folder out of the watch, so
                          // it is refused here with a reason.
                          if (files::isInside(*chosen, store_.root())) {
                            return reply.fail(Error(ErrorDomain::file, int(FileError::unsupported),
                                                    std::string(texts::screenshotDirInDataFolder)));
                          }
                          // Read when the chooser answers, not when it opens, so changes made in
                          // between are kept.
                          std::vector<std::string> folders = store_.settings().screenshotFolders;
                          // The first folder of one's own joins the desktop's
                          // own rather than replacing it.
                          if (folders.empty()) {
                            for (const WatchedFolders::Folder& folder : capture_.defaultFolders()) {
                              folders.push_back(folder.path.string());
                            }
                          }
                          // The stored paths are compared as text, so one spelling is needed:
                          // "/a/b/../c/" becomes "/a/c/" and then "/a/c". The root "/" keeps its
                          // slash.
                          std::string path = chosen->lexically_normal().string();
                          if (path.size() > 1 && path.ends_with('/')) path.pop_back();
                          // A folder already listed gets no second entry, but the list is still
                          // saved: picking the default folder first turns it into a chosen one.
                          if (std::find(folders.begin(), folders.end(), path) != folders.end()) {
                            return setFolders(std::move(folders), reply);
                          }
                          // With 31 folders the new one becomes the 32nd; with 32 it is refused,
                          // as the watch takes no more than that.
                          if (folders.size() >= CaptureImport::kMaxFolders) {
                            return reply.fail(Error(ErrorDomain::file, int(FileError::unsupported),
                                                    std::string(texts::tooManyScreenshotDirs)));
                          }
                          folders.push_back(path);
                          setFolders(std::move(folders), reply);
                        }));
}

void DesktopCommands::removeFolder(const Json& args, const Reply& reply) {
  // Only the first argument counts; further ones are ignored.
  if (!args.is_array() || args.empty() || !args[0].is_string())
    return reply.reject(std::string(bridge::invalidRequest));
  std::vector<std::string> folders = store_.settings().screenshotFolders;
  if (folders.empty()) {
    for (const WatchedFolders::Folder& folder : capture_.defaultFolders()) folders.push_back(folder.path.string());
  }
  // Matches the exact text, so the page must send a path as the status gave it; an unknown path
  // removes nothing and still gets the status.
  std::erase(folders, args[0].get<std::string>());
  // Removing the last folder brings back the desktop's own.
  setFolders(std::move(folders), reply);
}

void DesktopCommands::startAtLogin(const Json& args, const Reply& reply) {
  if (!args.is_array() || args.empty() || !args[0].is_boolean())
    return reply.reject(std::string(bridge::invalidRequest));
  // The status looks for the entry file again, so the answer shows what is on disk.
  if (Status done = autostart_.set(args[0].get<bool>()); !done) return reply.fail(done.error());
  reply.resolve(statusJson());
}

void DesktopCommands::gnomeShortcut(const Json& args, const Reply& reply) {
  if (!args.is_array() || args.empty() || !args[0].is_boolean())
    return reply.reject(std::string(bridge::invalidRequest));
  if (Status done = shortcut_.set(args[0].get<bool>()); !done) return reply.fail(done.error());
  reply.resolve(statusJson());
}

void DesktopCommands::takeScreenshot(const Json&, const Reply& reply) {
  // The reply is captured by value because the picture comes after the focus delay, when this
  // method has long returned.
  capture_.takeScreenshot([reply](Status done) {
    if (!done) return reply.fail(done.error());
    reply.resolve(Json::object());
  });
}

}  // namespace pagelark
