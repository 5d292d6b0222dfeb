/*
 * Queues page events while nobody listens and passes them straight on otherwise. A screenshot is
 * also kept in a second list, which only a saved document naming its image shortens. When the page
 * becomes ready, that list is replayed first and the ordinary queue after it.
 */
#include "app/page_events.h"

#include <algorithm>
#include <set>

#include "base/utf8.h"

namespace pagelark {
namespace {

constexpr std::string_view kShotNew = "shot:new";

// Yields an empty name when "image" is missing or not a string, instead of throwing.
std::string imageOf(const Json& payload) {
  auto it = payload.find("image");
  return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void PageEvents::setPage(PagePort* page, bool ready) {
  page_ = page;
  ready_ = ready;
}

void PageEvents::pageReady() {
  ready_ = true;
  if (!page_) return;
  // A waiting "shot:new" is among the unsaved screenshots, announced first.
  for (const Json& shot : unsavedShots_) deliver(kShotNew, shot);
  // Emptied before delivery, so events queued meanwhile cannot disturb the loop.
  std::vector<std::pair<std::string, Json>> waiting = std::move(waiting_);
  waiting_.clear();
  for (const auto& [name, payload] : waiting) {
    // Queued screenshots are skipped: they were either just announced from unsavedShots_ or saved
    // in the meantime.
    if (name != kShotNew) deliver(name, payload);
  }
}

void PageEvents::emit(std::string_view name, const Json& payload) {
  if (!dumpJson(payload)) return;
  if (ready()) {
    deliver(name, payload);
    return;
  }
  // A screenshot pushed out here still survives in unsavedShots_.
  if (waiting_.size() >= kMaxWaiting) waiting_.erase(waiting_.begin());
  waiting_.emplace_back(std::string(name), payload);
}

// Callers must have checked page_, which is dereferenced unguarded.
void PageEvents::deliver(std::string_view name, const Json& payload) { page_->sendEvent(name, payload); }

void PageEvents::announceShot(const Json& payload) {
  // A screenshot is never lost for its source: a payload that cannot be
  // written goes without the text that spoils it.
  Json shot = payload;
  if (!dumpJson(shot)) {
    for (const char* key : {"url", "pageTitle"}) {
      if (auto found = shot.find(key); found != shot.end() && found->is_string())
        *found = validUtf8(found->get<std::string>());
    }
  }
  if (!dumpJson(shot)) return;
  // Recorded before sending, so a page that is not ready still hears of it later.
  unsavedShots_.push_back(shot);
  emit(kShotNew, shot);
}

void PageEvents::documentSaved(const NoteDocument& document) {
  if (unsavedShots_.empty()) return;
  std::set<std::string> saved;
  for (const Chapter& chapter : document.chapters) {
    if (chapter.image) saved.insert(*chapter.image);
  }
  std::erase_if(unsavedShots_, [&](const Json& shot) { return saved.count(imageOf(shot)) > 0; });
}

std::vector<std::string> PageEvents::unsavedImages() const {
  std::vector<std::string> names;
  for (const Json& shot : unsavedShots_) names.push_back(imageOf(shot));
  return names;
}

void PageEvents::announceUnsaved() {
  for (const Json& shot : unsavedShots_) emit(kShotNew, shot);
}

}  // namespace pagelark
