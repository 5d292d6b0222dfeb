#pragma once

#include <optional>
#include <string>

#include "app/dispatcher.h"
#include "app/text_recognition.h"
#include "base/lifetime.h"
#include "ports/event_loop.h"
#include "store/app_store.h"

namespace pagelark {

// The commands behind marking up a picture in the page. The page renders
// the edit itself (one renderer: a canvas, redactions painted over the
// pixels before it encodes them) and the native side keeps what it gets:
//
// - "image:read" [name] gives the page a picture of the current document
//   as {"data": base64, "type": MIME type}, so that it can draw it on a
//   canvas that stays readable (a picture from another origin would taint
//   it); {"error": text} when it is gone.
// - "image:edit" [original name, base64 PNG] stores the rendered picture as
//   a new image and answers {"image": new name}, or {"error": text} with
//   nothing stored. The original must be a picture of the saved current
//   document (shown or kept as the original of an edit), so an archived
//   document's pictures and names the document never held are refused.
//   Only a PNG within the store's limits is taken, and only the chunks that
//   make its pixels are kept: no text or other data rides along. The new
//   picture's text is recognised like that of any imported one.
//
// The page then points the chapter at the new image and saves; the images
// it no longer uses go through "image:delete", so nothing is removed before
// a saved document stops using it.
class ImageEditCommands {
 public:
  ImageEditCommands(EventLoop& loop, AppStore& store, TextRecognition& texts)
      : loop_(loop), store_(store), texts_(texts) {}

  void registerWith(Dispatcher& dispatcher);

  // The stored form of a rendered picture, or the Dutch reason it is
  // refused. Safe on any thread.
  static Result<image::CheckedImage> checkRendered(std::string bytes);

 private:
  void read(const Json& args, const Reply& reply);
  void edit(const Json& args, const Reply& reply);

  EventLoop& loop_;
  AppStore& store_;
  TextRecognition& texts_;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
