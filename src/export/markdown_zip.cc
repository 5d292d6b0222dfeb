#include "export/markdown_zip.h"

#include <archive.h>
#include <archive_entry.h>

#include <ctime>
#include <set>
#include <vector>

#include "base/atomic_file.h"
#include "base/files.h"
#include "base/outside_file.h"
#include "base/texts.h"
#include "base/url.h"
#include "base/whitespace.h"
#include "export/web_addresses.h"

namespace pagelark::MarkdownZip {
namespace {

using Path = std::filesystem::path;

// One zip archive being written by libarchive: notes.md is deflated, the
// pictures (PNG and JPEG, compressed already) are stored as they are,
// which is what makes the export about as fast as copying them.
class ZipWriter {
 public:
  ZipWriter() : archive_(archive_write_new()) {}
  ~ZipWriter() {
    if (archive_) archive_write_free(archive_);
  }
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Writes to `fd`, which stays open.
  Status openDescriptor(int fd) {
    if (Status set = setUp(); !set) return set;
    return check(archive_write_open_fd(archive_, fd));
  }

  Status folder(const std::string& path) { return header(path, AE_IFDIR, 0755, 0); }

  Status file(const std::string& path, std::string_view bytes, bool compress) {
    if (Status set = check(archive_write_set_format_option(archive_, "zip", "compression",
                                                           compress ? "deflate" : "store"));
        !set) {
      return set;
    }
    if (Status written = header(path, AE_IFREG, 0644, bytes.size()); !written) return written;
    while (!bytes.empty()) {
      la_ssize_t n = archive_write_data(archive_, bytes.data(), bytes.size());
      if (n <= 0) return failure();
      bytes.remove_prefix(std::size_t(n));
    }
    return {};
  }

  // Writes the central directory; the archive is complete after this.
  Status close() { return check(archive_write_close(archive_)); }

 private:
  Status setUp() {
    if (!archive_) return fileError(FileError::writeUnknown);
    if (Status zip = check(archive_write_set_format_zip(archive_)); !zip) return zip;
    // Whole blocks of 64 KiB, but no padding after the end of the archive.
    archive_write_set_bytes_per_block(archive_, 64 * 1024);
    archive_write_set_bytes_in_last_block(archive_, 1);
    return {};
  }

  Status header(const std::string& path, unsigned type, unsigned mode, std::size_t size) {
    archive_entry* entry = archive_entry_new();
    if (!entry) return fileError(FileError::writeUnknown);
    archive_entry_set_pathname(entry, path.c_str());
    archive_entry_set_filetype(entry, type);
    archive_entry_set_perm(entry, mode);
    archive_entry_set_mtime(entry, now_, 0);
    if (type == AE_IFREG) archive_entry_set_size(entry, la_int64_t(size));
    int rc = archive_write_header(archive_, entry);
    archive_entry_free(entry);
    return check(rc);
  }

  Status check(int rc) {
    if (rc == ARCHIVE_OK || rc == ARCHIVE_WARN) return {};
    return failure();
  }

  Status failure() {
    int err = archive_errno(archive_);
    return err > 0 ? posixError(err) : fileError(FileError::writeUnknown);
  }

  struct archive* archive_;
  std::time_t now_ = std::time(nullptr);
};

// The archive's entries, written in the order unpacking needs them.
Status writeEntries(ZipWriter& zip, const ExportRequest& request, const ImageLookup& images) {
  std::set<std::string> names;
  for (const Chapter& chapter : request.chapters) {
    if (chapter.image) names.insert(*chapter.image);
  }
  // Every picture is found before anything is written.
  std::vector<Path> paths;
  for (const std::string& name : names) {
    std::optional<Path> image = images(name);
    if (!image) return makeError(StoreError::missingImage);
    paths.push_back(std::move(*image));
  }
  const std::string base = request.fileBase + "/";
  if (Status made = zip.folder(base); !made) return made;
  if (Status made = zip.folder(base + "images/"); !made) return made;
  auto path = paths.begin();
  for (const std::string& name : names) {
    // Copied by its bytes, never as a link or what a link points at.
    Result<files::FileBytes> read = files::readRegular(*path++, files::maxImageBytes);
    if (!read) return makeError(StoreError::missingImage);
    if (Status added = zip.file(base + "images/" + name, read->bytes, false); !added) return added;
  }
  if (Status added = zip.file(base + "notes.md", notes(request), true); !added) return added;
  return zip.close();
}

}  // namespace

std::string notes(const ExportRequest& request) {
  std::vector<std::string> lines = {"# " + request.title, ""};
  int images = 0;
  for (const Chapter& chapter : request.chapters) {
    std::string_view text = trimWhitespace(chapter.md);
    if (!text.empty()) {
      // Addresses typed as plain text are links here as in the window.
      lines.push_back(webaddress::linkInMarkdown(text));
      lines.emplace_back();
    }
    if (chapter.image) {
      ++images;
      lines.push_back("![Screenshot " + std::to_string(images) + "](images/" + *chapter.image + ")");
      lines.emplace_back();
      if (chapter.url) {
        if (std::optional<ParsedURL> url = parseURL(*chapter.url);
            url && (url->scheme == "http" || url->scheme == "https")) {
          lines.push_back(std::string(texts::sourceLabel) + ": <" + url->text + ">");
          lines.emplace_back();
        }
      }
    }
    lines.emplace_back("---");
    lines.emplace_back();
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

Status write(const ExportRequest& request, const ImageLookup& images, const Path& destination, unsigned mode) {
  return files::writeFileAtomicWith(destination, mode, [&](int fd) -> Status {
    ZipWriter zip;
    if (Status opened = zip.openDescriptor(fd); !opened) return opened;
    return writeEntries(zip, request, images);
  });
}

}  // namespace pagelark::MarkdownZip
