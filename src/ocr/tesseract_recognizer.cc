#include "ocr/tesseract_recognizer.h"

#include <glib.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <new>
#include <vector>

// Tesseract's LSTM runs its gates in OpenMP teams; libgomp is its runtime.
extern "C" void omp_set_max_active_levels(int levels);

#include "base/whitespace.h"
#include "ocr/ocr_error.h"

namespace pagelark::ocr {
namespace {

// Tesseract hands out text in new[]-allocated C strings.
struct DeleteArray {
  void operator()(char* text) const { delete[] text; }
};
using TessText = std::unique_ptr<char, DeleteArray>;

std::string takeText(char* text) {
  TessText owned(text);
  return owned ? std::string(owned.get()) : std::string();
}

// The grey value of every pixel, as if the picture lay on white paper:
// transparent parts of a screenshot (window shadows) are then background.
// The colours are premultiplied, so the luma is already scaled by the
// alpha and the white shows through by what the alpha leaves.
std::vector<unsigned char> toGrey(const image::Picture& picture) {
  std::vector<unsigned char> grey(picture.pixels.size());
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    std::uint32_t p = picture.pixels[i];
    unsigned luma = (((p >> 16) & 0xFF) * 77u + ((p >> 8) & 0xFF) * 150u + (p & 0xFF) * 29u) >> 8;
    unsigned alpha = p >> 24;
    grey[i] = static_cast<unsigned char>(std::min(255u, luma + 255u - alpha));
  }
  return grey;
}

bool cancelRequested(void* stop, int /*words*/) { return static_cast<const std::stop_token*>(stop)->stop_requested(); }

std::string trimmed(std::string text) { return std::string(trimWhitespace(text)); }

// A table's cell border is read as "|", alone or stuck to the word beside
// it; it is never part of the word.
std::string withoutBorders(std::string word) {
  std::size_t first = word.find_first_not_of('|');
  if (first == std::string::npos) return {};
  return word.substr(first, word.find_last_not_of('|') - first + 1);
}

// A word without a letter or a digit is, on a screenshot, an icon or a
// bullet far more often than text, and nobody searches for it: it is left
// out of the words and the text.
bool carriesText(const std::string& word) {
  if (!g_utf8_validate(word.data(), gssize(word.size()), nullptr)) return true;
  for (const char* c = word.c_str(); *c != '\0'; c = g_utf8_next_char(c)) {
    if (g_unichar_isalnum(g_utf8_get_char(c))) return true;
  }
  return false;
}

std::uint32_t clampTo(int value, std::uint32_t limit) {
  return static_cast<std::uint32_t>(std::clamp(value, 0, int(limit)));
}

// Light text on a dark ground (a dark-mode page, a terminal) is turned into
// dark on light before the layout analysis sees it: that analysis finds
// text lines as dark strokes on a light page, and on a mostly dark picture
// it takes the ground for one large image and the letters for holes in it.
// A dark bar or box on a light page is left to the engine, which reads a
// line again inverted when it reads it badly.
void invertWhenMostlyDark(std::vector<unsigned char>& grey) {
  std::size_t dark = 0;
  for (unsigned char value : grey) dark += value < 128;
  if (dark * 2 <= grey.size()) return;
  for (unsigned char& value : grey) value = static_cast<unsigned char>(255 - value);
}

// Grey text (captions, dates, footers: #999 on white) is darkened, white
// stays white. The layout analysis works on a black-and-white picture with
// one threshold for the whole page, set between the ground and the body
// text, and grey letters fall on the ground's side of it: a footer line in
// #999 vanished entirely. A cube curve takes #999 to #373737 and keeps the
// light tints of backgrounds light (#f4f4f4 becomes #dfdfdf).
void darkenGreys(std::vector<unsigned char>& grey) {
  unsigned char curve[256];
  for (unsigned v = 0; v < 256; ++v)
    curve[v] = static_cast<unsigned char>((v * v * v + 255u * 255u / 2) / (255u * 255u));
  for (unsigned char& value : grey) value = curve[value];
}

// Where a word starts: a new paragraph (or block), a new line or neither.
int breakBefore(const tesseract::ResultIterator& words) {
  if (words.IsAtBeginningOf(tesseract::RIL_PARA)) return 2;
  if (words.IsAtBeginningOf(tesseract::RIL_TEXTLINE)) return 1;
  return 0;
}

}  // namespace

Result<std::unique_ptr<TesseractRecognizer>> TesseractRecognizer::create(Options options) {
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  // Tesseract writes its remarks ("Estimating resolution as ...") to the
  // debug file; the program's output is no place for them.
  std::vector<std::string> names{"debug_file"};
  std::vector<std::string> values{"/dev/null"};
  std::string folder = options.dataFolder.string();
  if (api->Init(folder.empty() ? nullptr : folder.c_str(), options.languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr,
                0, &names, &values, false) != 0) {
    return ocrError(OcrError::engineUnavailable);
  }
  // Init succeeds as long as the first language loads; every one is wanted.
  std::vector<std::string> loaded;
  api->GetLoadedLanguagesAsVector(&loaded);
  std::string wanted = options.languages + "+";
  for (std::size_t start = 0, plus; (plus = wanted.find('+', start)) != std::string::npos; start = plus + 1) {
    std::string language = wanted.substr(start, plus - start);
    if (std::find(loaded.begin(), loaded.end(), language) == loaded.end()) {
      return ocrError(OcrError::engineUnavailable);
    }
  }
  // Screenshots are no pages of one column: headings many times the size
  // of the text, tables, menus and side bars. The engine's own default for
  // programs reads the picture as one uniform block of text, where a line
  // of letters five times the others' height is read as noise and a table
  // ends after its first row; the full layout analysis finds each block
  // and line by itself.
  api->SetPageSegMode(tesseract::PSM_AUTO);
  return std::unique_ptr<TesseractRecognizer>(new TesseractRecognizer(std::move(api), std::move(options)));
}

TesseractRecognizer::TesseractRecognizer(std::unique_ptr<tesseract::TessBaseAPI> api, Options options)
    : api_(std::move(api)), options_(std::move(options)) {}

TesseractRecognizer::~TesseractRecognizer() {
  if (api_) api_->End();
}

namespace {

// Adds the words the engine found that are sure enough, with their boxes
// inside the picture, to `result`. The text is put together from the words
// that are kept, so that what is searched and shown in snippets is what
// the words hold: lines end in "\n", paragraphs and blocks are parted by
// an empty line.
void collectWords(tesseract::ResultIterator& words, const image::Picture& pixels, RecognizedText& result) {
  int pendingBreak = 0;
  do {
    pendingBreak = std::max(pendingBreak, breakBefore(words));
    std::string text = withoutBorders(trimmed(takeText(words.GetUTF8Text(tesseract::RIL_WORD))));
    int left = 0, top = 0, right = 0, bottom = 0;
    if (text.empty() || !words.BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
    int confidence = std::clamp(int(words.Confidence(tesseract::RIL_WORD) + 0.5f), 0, 100);
    if (confidence < minimumWordConfidence || !carriesText(text)) continue;
    if (!result.words.empty()) result.text += pendingBreak == 2 ? "\n\n" : pendingBreak == 1 ? "\n" : " ";
    result.text += text;
    pendingBreak = 0;
    RecognizedWord word;
    word.text = std::move(text);
    word.x = clampTo(left, pixels.width);
    word.y = clampTo(top, pixels.height);
    word.width = clampTo(right, pixels.width) - word.x;
    word.height = clampTo(bottom, pixels.height) - word.y;
    word.confidence = confidence;
    result.words.push_back(std::move(word));
  } while (words.Next(tesseract::RIL_WORD));
}

}  // namespace

Result<RecognizedText> TesseractRecognizer::recognize(image::Picture pixels, std::stop_token stop) {
  if (pixels.width > maxRecognizedSide || pixels.height > maxRecognizedSide ||
      std::uint64_t(pixels.width) * pixels.height > maxRecognizedPixels) {
    return ocrError(OcrError::imageTooLarge);
  }
  if (pixels.pixels.size() != std::size_t(pixels.width) * pixels.height) {
    return ocrError(OcrError::unreadableImage);
  }
  RecognizedText result;
  result.imageWidth = pixels.width;
  result.imageHeight = pixels.height;
  result.languages = options_.languages;
  // Tesseract refuses pictures smaller than a few pixels; no letter fits.
  if (pixels.width < 8 || pixels.height < 8) return result;

  std::vector<unsigned char> grey;
  try {
    grey = toGrey(pixels);
  } catch (const std::bad_alloc&) {
    return ocrError(OcrError::imageTooLarge);
  }
  // The engine reads the grey copy for seconds; the colour pixels (20 MB
  // for a 2880 x 1800 screenshot) go now rather than after it.
  decltype(pixels.pixels)().swap(pixels.pixels);
  // Whatever happens below, the engine forgets this picture and its results.
  struct ClearAfter {
    tesseract::TessBaseAPI* api;
    ~ClearAfter() { api->Clear(); }
  } clearAfter{api_.get()};
  invertWhenMostlyDark(grey);
  darkenGreys(grey);
  api_->SetImage(grey.data(), int(pixels.width), int(pixels.height), 1, int(pixels.width));

  // Recognition runs on one thread. An OpenMP team of four busy-waits at its
  // barriers after every step: on a loaded machine, and at idle priority
  // all the more, that turns a second of work into minutes (measured: a
  // 900 x 115 picture took over 120 s at a load of 38 on 8 cores, and well
  // under a second with one thread). No OpenMP region then starts more than
  // one thread; nothing else in the program uses OpenMP. The setting
  // belongs to the calling thread, and each call may come from another
  // worker, so it is made on every call.
  omp_set_max_active_levels(0);
  tesseract::ETEXT_DESC monitor;
  monitor.cancel = cancelRequested;
  monitor.cancel_this = &stop;
  monitor.set_deadline_msecs(int32_t(options_.timeLimit.count()));
  int failed = api_->Recognize(&monitor);
  if (stop.stop_requested()) return ocrError(OcrError::cancelled);
  if (monitor.deadline_exceeded()) return ocrError(OcrError::timedOut);
  if (failed != 0) return ocrError(OcrError::recognitionFailed);

  std::unique_ptr<tesseract::ResultIterator> words(api_->GetIterator());
  if (words) collectWords(*words, pixels, result);
  if (result.words.empty()) result.text.clear();
  return result;
}

}  // namespace pagelark::ocr
