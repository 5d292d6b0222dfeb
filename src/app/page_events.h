#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "model/document.h"
#include "ports/page.h"

namespace pagelark {

// Where the app's events go, and the promise that none is lost: events wait
// while the page is not listening (loading, reloading after its web process
// died, or not yet answered by "init"), and a screenshot announced with
// "shot:new" is announced again each time the page starts until a saved
// document holds its image. Main loop only.
class PageEvents {
 public:
  // The page events go to; null while there is none. A page that listens
  // at once (the headless driver) is `ready`; a web page becomes ready when
  // it has asked for "init".
  void setPage(PagePort* page, bool ready = true);
  // The page listens: it hears the screenshots no saved document holds yet,
  // then every event that waited.
  void pageReady();
  // The page stopped listening (it reloads or its process died); events
  // wait from now on.
  void pageLost() { ready_ = false; }
  bool ready() const { return page_ && ready_; }

  // Sends an event to the page, or keeps it until the page is ready. A
  // payload that cannot be serialised (text that is not UTF-8) is dropped
  // here, so that no page port has to judge it.
  void emit(std::string_view name, const Json& payload);

  // Announces an imported screenshot ("shot:new" with `payload`, whose
  // "image" names it) and keeps announcing it at each start of the page
  // until documentSaved sees its image.
  void announceShot(const Json& payload);
  // A document was saved: its images are no longer waiting.
  void documentSaved(const NoteDocument& document);
  // The images announced but not yet in a saved document, oldest first.
  std::vector<std::string> unsavedImages() const;
  // Announces every waiting screenshot again (after the page loaded another
  // document).
  void announceUnsaved();

 private:
  // Enough for every screenshot a user can take while the page reloads;
  // beyond it the oldest waiting events give way.
  static constexpr size_t kMaxWaiting = 1000;

  void deliver(std::string_view name, const Json& payload);

  PagePort* page_ = nullptr;
  bool ready_ = false;
  std::vector<std::pair<std::string, Json>> waiting_;
  std::vector<Json> unsavedShots_;
};

}  // namespace pagelark
