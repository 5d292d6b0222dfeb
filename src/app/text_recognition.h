#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/dispatcher.h"
#include "app/page_events.h"
#include "base/lifetime.h"
#include "ocr/ocr_queue.h"
#include "ports/desktop.h"
#include "ports/event_loop.h"
#include "store/app_store.h"

namespace pagelark {

// Reads the text inside the document's screenshots in the background and
// keeps it beside them through the store; answers "image:text" and
// "image:copyText". Main loop only: the queue's worker hands every result
// back to the loop before the store sees it.
//
// An image is queued when it is imported (watched or pasted) and, at start,
// when an image of the current document has no stored text yet. Archived
// documents are not read: they keep the texts they were archived with. A
// recognition that fails leaves the image without text; it is tried again
// at the next start.
class TextRecognition {
 public:
  // Without a factory nothing is ever recognised.
  TextRecognition(EventLoop& loop, AppStore& store, Desktop& desktop, PageEvents& events,
                  ocr::OcrQueue::RecognizerFactory makeRecognizer);
  ~TextRecognition();
  TextRecognition(const TextRecognition&) = delete;
  TextRecognition& operator=(const TextRecognition&) = delete;

  void registerWith(Dispatcher& dispatcher);

  // Queues the image just stored under `imageName`, when the setting
  // "recognizeText" is on. Costs the caller no more than noting the name.
  void imported(const std::string& imageName);
  // Queues every image of the current document that has no stored text.
  void rebuildMissing();
  // `stored` runs on the main loop after each text is stored (the search
  // then reads the document again).
  void onStored(std::function<void()> stored) { stored_ = std::move(stored); }
  // Breaks off running work; nothing is called back afterwards.
  void shutdown();

 private:
  void queue(const std::string& imageName);
  void text(const Json& args, const Reply& reply);
  void copyText(const Json& args, const Reply& reply);

  AppStore& store_;
  Desktop& desktop_;
  PageEvents& events_;
  std::unique_ptr<ocr::OcrQueue> queue_;
  // Names queued and not yet back, so that none is read twice at once.
  std::set<std::string> queued_;
  std::function<void()> stored_;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
