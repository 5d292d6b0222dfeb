/*
 * Runs text recognition for images and serves the results to the page. An image name goes through
 * queue(), the worker reads the file, and the result returns on the main loop, where it is stored
 * and then announced. The set of queued names is shared by queue(), which skips duplicates, and
 * text(), which reports them as pending.
 */
#include "app/text_recognition.h"

#include <utility>

#include "app/bridge.h"
#include "ocr/ocr_error.h"

namespace pagelark {
namespace {

// The text as HTML for rich editors: escaped, line breaks kept.
std::string asHtml(const std::string& text) {
  // Works byte by byte: the characters replaced are all ASCII, so the bytes of multi-byte UTF-8
  // letters pass unchanged.
  std::string html = "<p>";
  for (char c : text) {
    switch (c) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '"':
        html += "&quot;";
        break;
      case '\n':
        html += "<br>";
        break;
      default:
        html += c;
    }
  }
  return html + "</p>";
}

}  // namespace

TextRecognition::TextRecognition(EventLoop& loop, AppStore& store, Desktop& desktop, PageEvents& events,
                                 ocr::OcrQueue::RecognizerFactory makeRecognizer)
    : store_(store), desktop_(desktop), events_(events) {
  // Without a queue, queue() returns early, while stored texts can still be read and copied.
  if (!makeRecognizer) return;
  // The task captures the poster rather than the loop, and uses it to bring results back from the
  // worker.
  queue_ = std::make_unique<ocr::OcrQueue>(
      std::move(makeRecognizer), loop.workers(),
      [poster = loop.poster()](ocr::OcrQueue::Task task) { poster->post(std::move(task)); });
}

TextRecognition::~TextRecognition() { shutdown(); }

// May run twice, as the destructor calls it again; afterwards queue() finds no queue and accepts
// nothing.
void TextRecognition::shutdown() { queue_.reset(); }

void TextRecognition::registerWith(Dispatcher& dispatcher) {
  dispatcher.add("image:text", this, &TextRecognition::text);
  dispatcher.add("image:copyText", this, &TextRecognition::copyText);
}

void TextRecognition::imported(const std::string& imageName) {
  if (store_.settings().recognizeText) queue(imageName);
}

void TextRecognition::rebuildMissing() {
  if (!store_.settings().recognizeText) return;
  for (const std::string& name : store_.imagesWithoutText()) queue(name);
}

void TextRecognition::queue(const std::string& imageName) {
  if (!queue_ || queued_.count(imageName)) return;
  std::optional<AppStore::Path> file = store_.imageFile(imageName);
  if (!file) return;
  queued_.insert(imageName);
  queue_->recognizeFile(*file, lifetime_.guard([this, imageName](Result<ocr::RecognizedText> result) {
    // Comes first, whatever the outcome, so that a failed image can be queued again.
    queued_.erase(imageName);
    // A timeout is recorded in the store, unlike other failures, which leave no trace here.
    if (!result && result.error() == ocr::ocrError(ocr::OcrError::timedOut)) {
      (void)store_.noteRecognitionTimedOut(imageName);
      return;
    }
    // The image may have been deleted meanwhile; the store then keeps nothing.
    if (!result || !store_.saveRecognizedText(imageName, *result)) return;
    if (stored_) stored_();
    events_.emit("image:textReady", Json{{"image", imageName}});
  }));
}

void TextRecognition::text(const Json& args, const Reply& reply) {
  const std::string* name = bridge::textArgument(args, 0);
  Result<ocr::RecognizedText> stored =
      name ? store_.recognizedText(*name) : Result<ocr::RecognizedText>(makeError(StoreError::missingImage));
  Json result = Json::object();
  // A null text with pending true means the reading is still under way; with pending false there
  // is simply no text.
  result["text"] = stored ? Json(stored->text) : Json(nullptr);
  result["pending"] = name != nullptr && queued_.count(*name) > 0;
  reply.resolve(std::move(result));
}

void TextRecognition::copyText(const Json& args, const Reply& reply) {
  const std::string* name = bridge::textArgument(args, 0);
  Result<ocr::RecognizedText> stored =
      name ? store_.recognizedText(*name) : Result<ocr::RecognizedText>(makeError(StoreError::missingImage));
  // Empty text counts as failure too, so the clipboard keeps what it held.
  if (!stored || stored->text.empty()) {
    reply.resolve(Json{{"ok", false}});
    return;
  }
  reply.resolve(Json{{"ok", desktop_.setClipboard(stored->text, asHtml(stored->text)).ok()}});
}

}  // namespace pagelark
