#pragma once

#include <functional>

#include "app/dispatcher.h"
#include "app/text_recognition.h"
#include "ports/desktop.h"
#include "store/app_store.h"

namespace pagelark {

// The commands about the app itself: its settings, its window, quitting,
// and opening what lies outside it (a web link, the archive folder).
class AppCommands {
 public:
  // `quit` ends the application the orderly way (the page saves first).
  AppCommands(AppStore& store, Desktop& desktop, TextRecognition& texts, std::function<void()> quit)
      : store_(store), desktop_(desktop), texts_(texts), quit_(std::move(quit)) {}

  void registerWith(Dispatcher& dispatcher);

 private:
  void setSettings(const Json& args, const Reply& reply);
  void openURL(const Json& args, const Reply& reply);
  void openArchive(const Json& args, const Reply& reply);
  void hideWindow(const Json& args, const Reply& reply);
  void quit(const Json& args, const Reply& reply);

  AppStore& store_;
  Desktop& desktop_;
  TextRecognition& texts_;
  std::function<void()> quit_;
};

}  // namespace pagelark
