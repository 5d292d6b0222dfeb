#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/image_scheme.h"
#include "base/error.h"
#include "base/files.h"
#include "base/lifetime.h"
#include "ports/event_loop.h"

namespace pagelark {

// The pictures of the notes as the page shows them: a copy scaled to the
// width asked for, made once on a worker and kept in a cache folder, so
// that a document of hundreds of screenshots does not hold hundreds of
// full-size pictures decoded in the web view. The full picture stays what
// the viewer, the exports and the text recognition read.
//
// A copy is named after the picture's name and identity (device, inode,
// size, modification time) and the width, so a picture replaced under the
// same name, or edited into a new file, gets a new copy and never an old
// one; the copies of earlier states of a name are removed when a new one is
// made. The cache folder is ours, yet read like outside input: no link
// followed, a size cap, and a copy that is not a JPEG is made again.
class ImagePreviews {
 public:
  using Done = std::function<void(Result<ImageResponse>)>;

  // Widths are rounded up to a multiple of this and kept within the two
  // bounds, so that a window resized by a few pixels reuses its copies.
  static constexpr std::uint32_t kWidthStep = 160;
  static constexpr std::uint32_t kMinWidth = 160;
  static constexpr std::uint32_t kMaxWidth = 3840;
  // At most this many copies are made at once: each holds a full picture
  // decoded while it is scaled.
  static constexpr int kMaxRunning = 2;
  static constexpr std::size_t kMaxPreviewBytes = std::size_t(16) << 20;

  ImagePreviews(EventLoop& loop, files::Path cacheFolder) : loop_(loop), cacheFolder_(std::move(cacheFolder)) {}
  ImagePreviews(const ImagePreviews&) = delete;
  ImagePreviews& operator=(const ImagePreviews&) = delete;

  // The width a request for `requested` device pixels is served at.
  static std::uint32_t roundedWidth(std::uint32_t requested);

  // Answers `done` on the main loop, later, with the copy of the picture
  // `name` in `folder` at roundedWidth(width); with the picture itself when
  // it is no wider or does not decode (the page shows what it would have
  // shown without a copy). Every failure to read the picture is the
  // no-such-file error. Main loop only.
  void serve(files::Path folder, std::string name, std::uint32_t width, Done done);

  // The work of serve, on the calling thread: for a worker and for tests.
  static Result<ImageResponse> make(const files::Path& folder, const std::string& name, std::uint32_t width,
                                    const files::Path& cacheFolder);

  // Removes the copies of pictures that are neither in `currentImages` nor
  // in the "images" folder of an entry of `archive`: a picture deleted, or
  // gone with its document, would otherwise leave its copies for good.
  // Reads folders and removes files, so it is for a worker; a copy made
  // for a picture added while it runs may go too, and is made again when
  // asked for.
  static void removeUnused(const files::Path& currentImages, const files::Path& archive,
                           const files::Path& cacheFolder);
  // Runs removeUnused on a worker for the folders of `store`.
  void removeUnusedLater(const AppStore& store);

  // The cache file's name for a picture in the given state.
  static std::string copyName(std::string_view name, const files::FileIdentity& identity, std::uint32_t width);

 private:
  struct Job {
    files::Path folder;
    std::string name;
    std::uint32_t width;
    Done done;
  };
  void startNext();

  EventLoop& loop_;
  files::Path cacheFolder_;
  std::deque<Job> waiting_;
  int running_ = 0;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
