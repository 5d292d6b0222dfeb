#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "model/document.h"
#include "platform/desktop.h"
#include "store/app_store.h"

namespace pagelark::ClipboardMaker {

// A self-contained HTML document of the chapters: a head with a
// Content-Security-Policy and a style sheet, the escaped title (the
// payload's "title" when it is a text, else "Pagelark"), then one section
// per chapter with its HTML as stored, its image inline as a data URI and a
// source paragraph for http and https pages. Images that cannot be read
// are left out.
std::string document(const Json& payload, const std::vector<Chapter>& chapters, const AppStore& store);

// Puts the chapters on the clipboard as HTML and as Markdown text at once.
// Fails with StoreError::missingImage, before the clipboard is touched,
// when a chapter names an image the store does not have, and with
// FileError::writeUnknown when the clipboard refuses the data.
Status write(const Json& payload, const std::vector<Chapter>& chapters, const AppStore& store,
             Desktop& clipboard);

}  // namespace pagelark::ClipboardMaker
