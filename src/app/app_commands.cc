// The bridge commands about the app itself.

#include "app/app_commands.h"

#include "app/bridge.h"
#include "base/url.h"

namespace pagelark {

void AppCommands::registerWith(Dispatcher& dispatcher) {
  dispatcher.add("settings:set", this, &AppCommands::setSettings);
  dispatcher.add("url:open", this, &AppCommands::openURL);
  dispatcher.add("archive:open", this, &AppCommands::openArchive);
  dispatcher.add("window:hide", this, &AppCommands::hideWindow);
  dispatcher.add("app:quit", this, &AppCommands::quit);
}

void AppCommands::setSettings(const Json& args, const Reply& reply) {
  Json values = args.is_array() && !args.empty() && args[0].is_object() ? args[0] : Json::object();
  Result<AppSettings> settings = store_.setSettings(values);
  if (!settings) {
    reply.fail(settings.error());
    return;
  }
  reply.resolve(settingsToJson(*settings));
  // Switched on again: what was left unread meanwhile is read now.
  texts_.rebuildMissing();
}

void AppCommands::openURL(const Json& args, const Reply& reply) {
  const std::string* text = bridge::textArgument(args, 0);
  if (text && isWebURL(*text)) desktop_.openURL(*text);
  reply.resolve(true);
}

void AppCommands::openArchive(const Json&, const Reply& reply) {
  desktop_.openFile(store_.archiveFolder());
  reply.resolve(true);
}

void AppCommands::hideWindow(const Json&, const Reply& reply) {
  desktop_.hideWindow();
  reply.resolve(true);
}

void AppCommands::quit(const Json&, const Reply& reply) {
  // Answered first, so that the page hears back if the reply can still reach
  // it before the application ends.
  reply.resolve(true);
  quit_();
}

}  // namespace pagelark
