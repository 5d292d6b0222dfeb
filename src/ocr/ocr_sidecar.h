#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ocr/recognized_text.h"

// The recognised text of an image is kept beside the document that holds
// the image, one file per image:
//
//   current/ocr/<image name>.json     e.g. current/ocr/shot-<UUID>.png.json
//
// In its own folder next to "images" it travels with the document wherever
// the whole document folder goes (the archive, a restore), while "images"
// keeps holding nothing but images: whatever goes through that folder (the
// image address scheme, exports, the clean-up of deleted images) never
// meets a text file, and a text file's name (ending in ".json") never
// passes the image name rule. The file is derived data: a missing or
// rejected one is recognised again from its image.
//
// The file is one compact JSON object:
//   {"version":1,"languages":"nld+eng","width":2880,"height":1800,
//    "text":"Lines\nof text","words":[{"text":"Lines","x":10,"y":12,
//    "width":61,"height":17,"confidence":96}, ...]}
// Boxes are in the image's pixels, origin top left, and lie inside it.
namespace pagelark::ocr {

inline constexpr std::string_view sidecarFolderName = "ocr";
inline constexpr int sidecarVersion = 1;

// What a stored text may hold. A full screen of small print has a few
// thousand words; these leave room for a very long scrolling capture.
inline constexpr std::size_t maxSidecarBytes = 16u << 20;
inline constexpr std::size_t maxSidecarTextBytes = 4u << 20;
inline constexpr std::size_t maxSidecarWords = 200'000;
inline constexpr std::size_t maxWordBytes = 1024;

// The file name of the text of the image `imageName`, which the caller has
// already checked with the image name rule.
std::string sidecarFileName(std::string_view imageName);

// The stored text of the image `imageName` in the document folder
// `documentFolder` ("current" or an archive entry), or nothing when the
// name is not an image name: one path component without "\\" or NUL
// that ends in ".png", ".jpg" or ".jpeg" in any case. Never touches the
// disk.
std::optional<std::filesystem::path> sidecarFileIn(const std::filesystem::path& documentFolder,
                                                   std::string_view imageName);

// The JSON text of `text`; nothing when `text` breaks the rules the reader
// holds a file to (so nothing is written that could not be read back).
std::optional<std::string> encodeSidecar(const RecognizedText& text);

// Reads a stored text strictly: every key above with its type, version 1,
// sizes within the caps, boxes inside the image, words without line
// breaks or control characters. Other keys are ignored. Anything else
// fails with `invalidSidecar`.
Result<RecognizedText> decodeSidecar(std::string_view bytes);

// Writes atomically, creating the folder it goes into when missing.
Status writeSidecar(const std::filesystem::path& file, const RecognizedText& text);

// Reads a file that may have been tampered with: without following a link,
// only a regular file, at most maxSidecarBytes. A missing file gives the
// posix error ENOENT; a damaged one `invalidSidecar`.
Result<RecognizedText> readSidecar(const std::filesystem::path& file);

}  // namespace pagelark::ocr
