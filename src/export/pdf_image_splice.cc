#include "export/pdf_image_splice.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "base/uuid.h"

namespace pagelark::pdf {
namespace {

constexpr std::string_view mark = "pagelark-picture ";
// The start of frame segment of the disguise: baseline, 8 bits, three
// components. Its size is fixed, so the data starts right after it.
constexpr size_t frameSegmentSize = 2 + 17;

void putBigEndian16(std::string& out, size_t value) {
  out += char((value >> 8) & 0xFF);
  out += char(value & 0xFF);
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The disguise: a JPEG start, a comment that describes the picture, and a
// frame header with the picture's size, which is all cairo reads of it.
std::string disguise(const ImageData& image, const std::string& token) {
  std::ostringstream comment;
  comment << mark << token << ' ' << image.width << ' ' << image.height << ' ' << image.colors << ' '
          << image.bitsPerComponent << ' ' << image.bytes.size() << ' '
          << (image.palette.empty() ? "-" : hex(image.palette));
  std::string text = comment.str();
  std::string out = "\xFF\xD8\xFF\xFE";
  putBigEndian16(out, text.size() + 2);
  out += text;
  out += "\xFF\xC0";
  putBigEndian16(out, 17);
  out += char(8);
  putBigEndian16(out, size_t(image.height));
  putBigEndian16(out, size_t(image.width));
  out += char(3);
  for (char id = 1; id <= 3; ++id) out += {id, char(0x11), char(0)};
  return out;
}

void freeString(void* data) { delete static_cast<std::string*>(data); }

bool readNumber(std::string_view text, size_t& at, long long& value) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\r' || text[at] == '\n')) ++at;
  auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() + at) return false;
  at = size_t(end - text.data());
  return true;
}

// What the comment of a disguise says about its picture.
struct Description {
  long long width = 0, height = 0, colors = 0, bits = 0, length = 0;
  std::string palette;
};

std::optional<Description> describe(std::string_view comment, const std::string& token) {
  if (!comment.starts_with(mark)) return std::nullopt;
  comment.remove_prefix(mark.size());
  if (!comment.starts_with(token + ' ')) return std::nullopt;
  comment.remove_prefix(token.size() + 1);
  Description d;
  size_t at = 0;
  if (!readNumber(comment, at, d.width) || !readNumber(comment, at, d.height) || !readNumber(comment, at, d.colors) ||
      !readNumber(comment, at, d.bits) || !readNumber(comment, at, d.length)) {
    return std::nullopt;
  }
  if (at + 1 >= comment.size() || comment[at] != ' ') return std::nullopt;
  std::string_view palette = comment.substr(at + 1);
  if (palette != "-") {
    if (palette.size() % 6 != 0 || palette.size() > 6 * 256) return std::nullopt;
    for (char c : palette) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    d.palette = palette;
  }
  return d;
}

std::string colorSpace(const Description& d) {
  if (!d.palette.empty()) {
    return "[ /Indexed /DeviceRGB " + std::to_string(d.palette.size() / 6 - 1) + " <" + d.palette + "> ]";
  }
  return d.colors == 1 ? "/DeviceGray" : "/DeviceRGB";
}

// One entry of the cross-reference table.
struct Entry {
  long long offset = 0;
  int generation = 0;
  bool used = false;
};

struct Table {
  std::vector<std::pair<long long, std::vector<Entry>>> sections;  // first object number, entries
  size_t trailerAt = 0;
  size_t xrefAt = 0;
};

// Reads the cross-reference table from `text`, the file from offset
// `xrefAt` to its end.
std::optional<Table> readTable(std::string_view text, size_t xrefAt) {
  Table table;
  table.xrefAt = xrefAt;
  size_t at = 0;
  if (text.substr(at, 4) != "xref") return std::nullopt;
  at += 4;
  while (true) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\r' || text[at] == '\n')) ++at;
    if (at >= text.size()) return std::nullopt;
    if (text.substr(at, 7) == "trailer") break;
    long long first = 0, count = 0;
    if (!readNumber(text, at, first) || !readNumber(text, at, count) || count < 0) return std::nullopt;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\r' || text[at] == '\n')) ++at;
    if (size_t(count) > (text.size() - at) / 20) return std::nullopt;
    std::vector<Entry> entries;
    for (long long i = 0; i < count; ++i, at += 20) {
      std::string_view line = text.substr(at, 20);
      Entry entry;
      size_t p = 0;
      long long generation = 0;
      if (!readNumber(line, p, entry.offset) || !readNumber(line, p, generation)) return std::nullopt;
      entry.generation = int(generation);
      while (p < line.size() && line[p] == ' ') ++p;
      if (p >= line.size() || (line[p] != 'n' && line[p] != 'f')) return std::nullopt;
      entry.used = line[p] == 'n';
      if (entry.used && (entry.offset < 0 || size_t(entry.offset) >= xrefAt)) return std::nullopt;
      entries.push_back(entry);
    }
    table.sections.emplace_back(first, std::move(entries));
  }
  table.trailerAt = at;
  return table;
}

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

// Reads `length` bytes at `offset` into `out`.
bool readAt(std::FILE* file, size_t offset, size_t length, std::string& out) {
  out.resize(length);
  if (fseeko(file, off_t(offset), SEEK_SET) != 0) return false;
  return std::fread(out.data(), 1, length, file) == length;
}

// The object number of the object that starts `span`, or -1.
long long objectNumber(std::string_view span) {
  size_t at = 0;
  long long number = 0, generation = 0;
  if (!readNumber(span, at, number) || !readNumber(span, at, generation)) return -1;
  while (at < span.size() && span[at] == ' ') ++at;
  return span.substr(at, 3) == "obj" ? number : -1;
}

// The value of `key` in the dictionary text, up to the end of its line.
std::string_view entryValue(std::string_view dictionary, std::string_view key) {
  size_t at = dictionary.find(key);
  if (at == std::string_view::npos) return {};
  at += key.size();
  size_t end = dictionary.find_first_of("\r\n/>", at);
  std::string_view value = dictionary.substr(at, end == std::string_view::npos ? end : end - at);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  return value;
}

// The end of a PDF as cairo wrote it: the file's size, its
// cross-reference table, and the text from the table to the end.
struct Ending {
  size_t size = 0;
  Table table;
  std::string tableText;
};

Result<Ending> readEnding(std::FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return posixError(errno);
  off_t end = ftello(file);
  if (end < 0) return posixError(errno);
  Ending ending;
  ending.size = size_t(end);
  std::string tail;
  size_t tailAt = ending.size - std::min<size_t>(ending.size, 1024);
  if (!readAt(file, tailAt, ending.size - tailAt, tail)) return fileError(FileError::corruptFile);
  size_t startxref = tail.rfind("startxref");
  size_t at = startxref + 9;
  long long xrefAt = 0;
  if (startxref == std::string::npos || !readNumber(tail, at, xrefAt) || xrefAt <= 0 ||
      size_t(xrefAt) >= tailAt + startxref) {
    return fileError(FileError::writeUnknown);
  }
  if (!readAt(file, size_t(xrefAt), ending.size - size_t(xrefAt), ending.tableText)) {
    return fileError(FileError::corruptFile);
  }
  std::optional<Table> table = readTable(ending.tableText, size_t(xrefAt));
  if (!table) return fileError(FileError::writeUnknown);
  ending.table = std::move(*table);
  return ending;
}

// Every object starts a span that runs to the next object or to the
// table; the header runs from 0.
std::set<size_t> spanStarts(const Table& table) {
  std::set<size_t> starts = {0, table.xrefAt};
  for (const auto& [first, entries] : table.sections) {
    for (const Entry& entry : entries) {
      if (entry.used && entry.offset > 0) starts.insert(size_t(entry.offset));
    }
  }
  return starts;
}

// The start of the image object that takes the place of the disguise of
// picture `d`, up to its data.
std::string imageObjectStart(long long number, const Description& d, std::string_view length,
                             std::string_view interpolate) {
  std::string bits = std::to_string(d.bits);
  return std::to_string(number) + " 0 obj\n<< /Length " + std::string(length) +
         "\n   /Type /XObject\n   /Subtype /Image\n   /Width " + std::to_string(d.width) + "\n   /Height " +
         std::to_string(d.height) + "\n   /ColorSpace " + colorSpace(d) +
         (interpolate.empty() ? "" : "\n   /Interpolate " + std::string(interpolate)) + "\n   /BitsPerComponent " +
         bits + "\n   /Filter /FlateDecode\n   /DecodeParms << /Predictor 15 /Colors " +
         std::to_string(d.palette.empty() ? d.colors : 1) + " /BitsPerComponent " + bits + " /Columns " +
         std::to_string(d.width) + " >>\n>>\nstream\n";
}

// Copies the spans of the file to a new document, the disguised pictures
// put right, and notes where each span now starts.
class SpanCopier {
 public:
  SpanCopier(const std::string& token, size_t size) : token_(token) { out_.reserve(size); }

  // Copies the object (or header) that starts at `from`.
  Status copy(size_t from, std::string_view span) {
    moved_[from] = out_.size();
    long long number = objectNumber(span);
    if (auto length = newLengths_.find(number); length != newLengths_.end()) {
      out_ += std::to_string(number) + " 0 obj\n   " + std::to_string(length->second) + "\nendobj\n";
      newLengths_.erase(length);
      return {};
    }
    size_t streamAt = span.find(">>\nstream\n");
    std::string_view data = streamAt == std::string_view::npos ? std::string_view() : span.substr(streamAt + 10);
    if (number < 0 || !data.starts_with("\xFF\xD8\xFF\xFE") || data.size() < 6) {
      out_ += span;
      return {};
    }
    size_t commentSize = size_t(static_cast<unsigned char>(data[4])) << 8 | static_cast<unsigned char>(data[5]);
    std::optional<Description> d;
    if (commentSize >= 2 && data.size() >= 4 + commentSize) d = describe(data.substr(6, commentSize - 2), token_);
    if (!d) {  // a JPEG of the document itself
      out_ += span;
      return {};
    }
    size_t dataAt = 4 + commentSize + frameSegmentSize;
    if (d->length < 0 || data.size() < dataAt || size_t(d->length) > data.size() - dataAt ||
        !data.substr(dataAt + size_t(d->length)).starts_with("\nendstream")) {
      return fileError(FileError::writeUnknown);
    }
    return copyPicture(number, *d, span.substr(0, streamAt), data.substr(dataAt));
  }

  // The new document up to its cross-reference table, once every span is
  // copied.
  Result<std::string> finish(const Table& table, std::string_view tableText) {
    // A length object that came before its stream would have been copied
    // with the disguise's length.
    if (!newLengths_.empty()) return fileError(FileError::writeUnknown);
    size_t xref = out_.size();
    out_ += "xref\n";
    for (const auto& [first, entries] : table.sections) {
      out_ += std::to_string(first) + " " + std::to_string(entries.size()) + "\n";
      for (const Entry& entry : entries) {
        char line[21];
        long long offset = entry.used ? (long long)moved_.at(size_t(entry.offset)) : entry.offset;
        std::snprintf(line, sizeof line, "%010lld %05d %c \n", offset, entry.generation, entry.used ? 'n' : 'f');
        out_ += line;
      }
    }
    size_t trailerEnd = tableText.rfind("startxref");
    out_.append(tableText, table.trailerAt, trailerEnd - table.trailerAt);
    out_ += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return std::move(out_);
  }

 private:
  // Writes picture `d` with its true dictionary; a length given as an
  // indirect object keeps its reference, and that object gets the
  // picture's length when it comes.
  Status copyPicture(long long number, const Description& d, std::string_view dictionary, std::string_view data) {
    std::string length = std::to_string(d.length);
    std::string_view lengthValue = entryValue(dictionary, "/Length");
    if (lengthValue.ends_with(" R")) {
      size_t at = 0;
      long long lengthObject = 0;
      if (!readNumber(lengthValue, at, lengthObject)) return fileError(FileError::writeUnknown);
      newLengths_[lengthObject] = d.length;
      length = std::string(lengthValue);
    }
    out_ += imageObjectStart(number, d, length, entryValue(dictionary, "/Interpolate"));
    out_ += data;
    return {};
  }

  const std::string& token_;
  std::string out_;
  std::map<size_t, size_t> moved_;             // old start of a span to its new start
  std::map<long long, long long> newLengths_;  // length object to the value it must hold
};

}  // namespace

ImageSplicer::ImageSplicer() : token_(newUUID()) {}

void ImageSplicer::restrictVersion(cairo_surface_t* pdf) {
  // From 1.17.6 on, cairo writes PDF 1.5 and later with compressed object
  // streams and a cross-reference stream.
  if (cairo_version() >= CAIRO_VERSION_ENCODE(1, 17, 6)) {
    cairo_pdf_surface_restrict_to_version(pdf, CAIRO_PDF_VERSION_1_4);
  }
}

cairo::Surface ImageSplicer::standIn(ImageData image) {
  auto* data = new std::string;
  if (image.kind == ImageData::Kind::jpeg) {
    *data = std::move(image.bytes);
  } else {
    *data = disguise(image, token_);
    data->append(image.bytes);
    std::string().swap(image.bytes);
  }
  cairo::Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
  cairo_status_t status =
      cairo_surface_set_mime_data(surface.get(), CAIRO_MIME_TYPE_JPEG,
                                  reinterpret_cast<const unsigned char*>(data->data()), data->size(), freeString, data);
  if (status != CAIRO_STATUS_SUCCESS) {
    delete data;
    return nullptr;
  }
  return surface;
}

Result<std::string> ImageSplicer::finish(const std::filesystem::path& path) const {
  // The file is read a piece at a time, so that only the finished document
  // is held whole.
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return posixError(errno);
  Result<Ending> ending = readEnding(file.get());
  if (!ending) return ending.error();
  const Table& table = ending->table;
  std::set<size_t> starts = spanStarts(table);
  SpanCopier copier(token_, ending->size);
  std::string piece;
  for (auto it = starts.begin(); *it != table.xrefAt; ++it) {
    size_t from = *it, to = *std::next(it);
    if (!readAt(file.get(), from, to - from, piece)) return fileError(FileError::corruptFile);
    if (Status copied = copier.copy(from, piece); !copied) return copied.error();
  }
  return copier.finish(table, ending->tableText);
}

}  // namespace pagelark::pdf
