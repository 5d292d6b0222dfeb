#pragma once

#include <memory>

#include "app/dispatcher.h"
#include "app/page_events.h"
#include "base/lifetime.h"
#include "ports/desktop.h"
#include "ports/event_loop.h"
#include "speech/speech_service.h"
#include "store/app_store.h"

namespace pagelark {

// The speech bridge methods: readiness, microphone, model download,
// transcription and choosing the tool. It owns the speech service; the
// waiting methods hand the main loop back to other requests and answer when
// the service does.
class SpeechCommands {
 public:
  SpeechCommands(EventLoop& loop, PageEvents& events, Desktop& desktop, AppStore& store)
      : loop_(loop), events_(events), desktop_(desktop), store_(store) {}

  // The speech choices the settings hold.
  static SpeechService::Choices choicesOf(const AppSettings& settings);

  void registerWith(Dispatcher& dispatcher);

  // Creates the speech service; its download progress reaches the page as
  // "speech:progress" events. Unless `options` says otherwise, the language
  // and the chosen tool come from the store's settings.
  void start(SpeechService::Options options);
  void shutdown();
  SpeechService* service() { return speech_.get(); }

 private:
  void status(const Json& args, const Reply& reply);
  void download(const Json& args, const Reply& reply);
  void transcribe(const Json& args, const Reply& reply);
  void chooseTool(const Json& args, const Reply& reply);
  void chooseModel(const Json& args, const Reply& reply);

  EventLoop& loop_;
  PageEvents& events_;
  Desktop& desktop_;
  AppStore& store_;
  std::shared_ptr<SpeechService> speech_;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
