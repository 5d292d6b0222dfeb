#pragma once

#include <string>

#include "app/dispatcher.h"
#include "app/text_recognition.h"
#include "base/lifetime.h"
#include "ports/desktop.h"
#include "ports/event_loop.h"
#include "store/app_store.h"

namespace pagelark {

// The commands about the stored images: pasting one in, from the page or
// the system clipboard, and opening, copying and deleting one.
//
// A paste fails in two ways, on purpose. Arguments that are not base64
// text ("image:paste") fail the call: the page sends every picture as
// base64, so anything else is a broken request, which the page reports as
// it reports any failed call. A picture that arrives whole but does not
// decode, or that the store refuses, answers {"error": text} instead: that
// is about the user's picture, not the request, and the page shows the text
// and goes on with the next picture of the same paste.
class ImageCommands {
 public:
  ImageCommands(EventLoop& loop, AppStore& store, Desktop& desktop, TextRecognition& texts)
      : loop_(loop), store_(store), desktop_(desktop), texts_(texts) {}

  void registerWith(Dispatcher& dispatcher);

 private:
  void pasteImage(const Json& args, const Reply& reply);
  void pasteClipboard(const Json& args, const Reply& reply);
  void importOnWorker(std::string bytes, std::string extension, const Reply& reply);
  void deleteImage(const Json& args, const Reply& reply);
  void openImage(const Json& args, const Reply& reply);
  void copyImage(const Json& args, const Reply& reply);

  EventLoop& loop_;
  AppStore& store_;
  Desktop& desktop_;
  TextRecognition& texts_;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
