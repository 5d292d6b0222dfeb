/*
 * Scales stored pictures to a requested width on workers and keeps the results as JPEG files in a
 * cache folder. A request queues in waiting_, startNext moves it to a worker while fewer than
 * kMaxRunning are busy, and make either reads a kept copy or produces one. Copy names tie
 * everything together: they begin with a hash of the picture's name, which is how the clean-up
 * finds the copies of one picture or of pictures that no longer exist. The queue and running_ have
 * no lock and are touched on the main loop only, while the static functions work from their
 * arguments alone.
 */
#include "app/image_previews.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "base/outside_file.h"
#include "image/image_decode.h"
#include "image/image_preview.h"

namespace pagelark {
namespace {

// FNV-1a: stable across runs and builds, which a cache's names must be.
std::uint64_t fingerprint(std::string_view bytes, std::uint64_t hash = 0xcbf29ce484222325ull) {
  // Passing an earlier result as `hash` continues that hash, as if both texts had been one;
  // copyName chains the name and the state this way.
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// Zero-padded to 16 digits, so 255 becomes "00000000000000ff". The fixed length is what lets
// isCopyName look for the "-" at a fixed place; the 17th char of the buffer is the terminator.
std::string hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Depends on the name alone, so the copies of a picture share it whatever their state or width.
std::string namePrefix(std::string_view name) { return hex(fingerprint(name)) + "-"; }

std::string mimeTypeOf(std::string_view name) {
  return files::asciiLower(files::extensionOf(name)) == "png" ? "image/png" : "image/jpeg";
}

// The copies of earlier states of the same picture at the same width.
void removeEarlierCopies(const files::Path& cacheFolder, std::string_view name, const std::string& current,
                         std::uint32_t width) {
  // Both ends must match, so copies of the same picture at other widths stay.
  const std::string prefix = namePrefix(name);
  const std::string suffix = "-" + std::to_string(width) + ".jpg";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(cacheFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (file != current && file.starts_with(prefix) && file.ends_with(suffix)) {
      std::filesystem::remove(it->path(), ec);
      ec.clear();
    }
  }
}

// A copy is kept only when the cache folder can hold it; showing it does
// not depend on that.
void keep(const files::Path& cacheFolder, std::string_view name, const std::string& copy, std::string_view bytes,
          std::uint32_t width) {
  if (!files::createDirectories(cacheFolder)) return;
  if (!files::writeFileAtomic(cacheFolder / copy, bytes)) return;
  // Runs only after the new copy has been written, so a failed write leaves the earlier copies in
  // place.
  removeEarlierCopies(cacheFolder, name, copy, width);
}

// Tests the shape only, not whether the first 16 characters are hexadecimal digits. Files of
// another shape are passed over by removeUnused.
bool isCopyName(std::string_view file) {
  constexpr std::size_t kPrefixLength = 17;  // 16 hexadecimal digits and "-"
  return file.size() > kPrefixLength && file[kPrefixLength - 1] == '-' && file.ends_with(".jpg");
}

// symlink_status looks at the path itself, so a link to a folder does not count as one. A path
// that cannot be examined gives another type and counts as no folder either.
bool isFolder(const files::Path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::directory;
}

// The name prefixes of the pictures in `folder`, unless it is a link.
void addPicturePrefixes(const files::Path& folder, std::set<std::string>& prefixes) {
  if (!isFolder(folder)) return;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    prefixes.insert(namePrefix(it->path().filename().string()));
  }
}

}  // namespace

void ImagePreviews::removeUnused(const files::Path& currentImages, const files::Path& archive,
                                 const files::Path& cacheFolder) {
  std::set<std::string> living;
  addPicturePrefixes(currentImages, living);
  std::error_code ec;
  if (isFolder(archive)) {
    for (std::filesystem::directory_iterator it(archive, ec), end; !ec && it != end; it.increment(ec)) {
      if (isFolder(it->path())) addPicturePrefixes(it->path() / "images", living);
    }
  }
  ec.clear();
  for (std::filesystem::directory_iterator it(cacheFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    // In a name made by copyName the first "-" follows the 16 digits, so this cuts out the same 17
    // characters that namePrefix put into the set.
    if (!isCopyName(file) || living.count(file.substr(0, file.find('-') + 1))) continue;
    // A separate error code keeps a failed removal from ending the walk, whose condition tests
    // `ec`.
    std::error_code removed;
    std::filesystem::remove(it->path(), removed);
  }
}

void ImagePreviews::removeUnusedLater(const AppStore& store) {
  // The folders are captured by value, so the worker uses neither the store nor this object and
  // may outlast both.
  loop_.runOnWorker([images = store.imagesFolder(), archive = store.archiveFolder(), cacheFolder = cacheFolder_] {
    removeUnused(images, archive, cacheFolder);
  });
}

std::uint32_t ImagePreviews::roundedWidth(std::uint32_t requested) {
  // Adding one less than the step before dividing rounds up: 161 gives 320 / 160 * 160 = 320,
  // while 160 stays 160. A request for 0 rounds to 0 and is raised to kMinWidth. The sum is done
  // in 64 bits so that a width near the 32-bit limit does not wrap.
  const std::uint64_t rounded = (std::uint64_t(requested) + kWidthStep - 1) / kWidthStep * kWidthStep;
  return std::uint32_t(std::clamp<std::uint64_t>(rounded, kMinWidth, kMaxWidth));
}

std::string ImagePreviews::copyName(std::string_view name, const files::FileIdentity& identity, std::uint32_t width) {
  const std::string state = std::to_string(identity.device) + "/" + std::to_string(identity.inode) + "/" +
                            std::to_string(identity.size) + "/" + std::to_string(identity.modified.tv_sec) + "." +
                            std::to_string(identity.modified.tv_nsec);
  // Any change of the file's identity changes the second hash but not the prefix, so the new copy
  // is found under a new name while the old one can still be matched by its prefix.
  return namePrefix(name) + hex(fingerprint(state, fingerprint(name))) + "-" + std::to_string(width) + ".jpg";
}

Result<ImageResponse> ImagePreviews::make(const files::Path& folder, const std::string& name, std::uint32_t width,
                                          const files::Path& cacheFolder) {
  const Error missing = fileError(FileError::noSuchFile);
  // Rounded before any name is built, so that requests for 161 and 300 both look for the copy at
  // 320.
  width = roundedWidth(width);
  if (std::optional<files::FileIdentity> now = files::identityOf(folder / name)) {
    Result<files::FileBytes> kept = files::readRegular(cacheFolder, copyName(name, *now, width), kMaxPreviewBytes);
    if (kept && image::sniff(kept->bytes) == image::Kind::jpeg)
      return ImageResponse{std::move(kept->bytes), "image/jpeg"};
  }
  // The copy is named after the state of exactly the bytes it is made from.
  Result<files::FileBytes> read = files::readRegular(folder, name, files::maxImageBytes);
  if (!read) return missing;
  std::optional<std::string> copy = image::previewJpeg(read->bytes, width);
  // Nothing is cached in this case, so the next request for this picture reads it in full again.
  if (!copy) return ImageResponse{std::move(read->bytes), mimeTypeOf(name)};
  keep(cacheFolder, name, copyName(name, files::identityOf(read->status), width), *copy, width);
  return ImageResponse{std::move(*copy), "image/jpeg"};
}

void ImagePreviews::serve(files::Path folder, std::string name, std::uint32_t width, Done done) {
  waiting_.push_back(Job{std::move(folder), std::move(name), width, std::move(done)});
  startNext();
}

void ImagePreviews::startNext() {
  // With three requests and a limit of two, two start at once and the third waits until a finished
  // one calls startNext again.
  while (running_ < kMaxRunning && !waiting_.empty()) {
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    ++running_;
    // Taken out of the job before the job moves to the worker. Only the bookkeeping below is
    // guarded by lifetime_; `done` is called outside that guard, so the answer does not depend on
    // this object still being there.
    auto done = std::make_shared<Done>(std::move(job.done));
    loop_.background<Result<ImageResponse>>(
        [job = std::move(job), cacheFolder = cacheFolder_] {
          return make(job.folder, job.name, job.width, cacheFolder);
        },
        [guard = lifetime_.guard([this] {
          // The slot is given back and refilled before `done` runs, so a `done` that calls serve
          // again finds the count correct.
          --running_;
          startNext();
        }),
         done](Result<ImageResponse> response) mutable {
          guard();
          (*done)(std::move(response));
        });
  }
}

}  // namespace pagelark
