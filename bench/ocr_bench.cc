// Text recognition of one screenshot-like picture at 2880 x 1800 (a 1440 x
// 900 page at twice the pixels, as a HiDPI screen takes it): the time to
// load the engine, the time and processor time to read the picture, the
// share of drawn words found, and the `tesseract` command on the same file
// as the reference. Recognition runs on the idle-priority worker in the
// app, so its time never lies on the capture road; these figures say how
// soon a screenshot's text is there on an otherwise idle machine.
#include <cairo.h>
#include <fcntl.h>
#include <pango/pangocairo.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/uuid.h"
#include "bench_util.h"
#include "ocr/tesseract_recognizer.h"

// Draws a made-up browser window into PNG bytes in memory, then measures how fast and how
// completely its text is read back. The bytes are also saved to a temporary file, because the
// recognizer takes the bytes and the command takes a path. The `paragraphs` table feeds both the
// drawing and the list of expected words, so the score compares the reading with what was drawn.
// The engine is loaded once, before the timed runs, and the outcome of the last run supplies the
// word score.
extern char** environ;

using namespace pagelark;

namespace {

// Adjacent literals join without a separator, so the space that ends a piece keeps two words from
// merging. An edit here changes the picture and the expected words together.
const char* const paragraphs[] = {
    "Pagelark bewaart elke schermafdruk samen met de pagina waar hij vandaan kwam. De tekst in de afbeelding "
    "wordt op de achtergrond gelezen, zodat je later kunt zoeken naar woorden die alleen in een schermafdruk "
    "staan.",
    "Optical character recognition runs on a single worker thread at the lowest priority. It never delays the "
    "capture of the next screenshot, and the result is stored beside the image so that it travels with the "
    "document into the archive.",
    "De gemeente maakt bekend dat de bibliotheek vanaf maandag weer op de gewone tijden open is. Bezoekers "
    "kunnen boeken lenen, kranten lezen en gebruikmaken van de computers in de leeszaal.",
    "Meeting notes: the quarterly report is due on Friday, the budget review moves to next week, and the "
    "design team will present three proposals for the new onboarding flow.",
    "Wie vragen heeft over de verhuizing kan contact opnemen met de klantenservice via het formulier op de "
    "website of telefonisch tussen negen en vijf uur.",
};
// Drawn only: these entries and those of `related` are not among the expected words, so misreading
// them does not lower the score.
const char* const sidebar[] = {"Voorpagina", "Nieuws",    "Agenda",  "Documentatie",
                               "Downloads",  "Community", "Contact", "Over ons"};
const char* const related[] = {"Zoeken in het archief", "Tekst kopiëren", "Export naar PDF", "Release notes"};

void rectangle(cairo_t* cr, double x, double y, double w, double h, double r, double g, double b) {
  cairo_set_source_rgb(cr, r, g, b);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// Draws `text` at (x, y) in page units, `width` wide (0: one line); returns
// the height used.
double text(cairo_t* cr, const std::string& font, const std::string& content, double x, double y, double width,
            double grey) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* description = pango_font_description_from_string(font.c_str());
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  if (width > 0) {
    // Pango counts in units of 1/PANGO_SCALE. Wrapping at word boundaries keeps drawn words whole,
    // as the comparison needs.
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  }
  pango_layout_set_spacing(layout, 6 * PANGO_SCALE);
  pango_layout_set_text(layout, content.c_str(), -1);
  // The source colour stays set on the context, so without this the text would take the colour of
  // the last rectangle.
  cairo_set_source_rgb(cr, grey, grey, grey);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  int height = 0;
  // The height is in page units, before the context's scale of 2, so callers can add it straight
  // to their y.
  pango_layout_get_pixel_size(layout, nullptr, &height);
  g_object_unref(layout);
  return height;
}

// Cairo may deliver the PNG in several pieces; appending them in order to the string behind `out`
// rebuilds the file. The explicit length keeps zero bytes.
cairo_status_t appendPng(void* out, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A browser window showing an article: tab strip, address bar, a side
// menu, the article, a box of links and a photo.
std::string drawScreenshot() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2880, 1800);
  cairo_t* cr = cairo_create(surface);
  // From here on coordinates are page units: (1440, 900) lands on pixel (2880, 1800). Glyphs are
  // drawn at the double size, not enlarged afterwards.
  cairo_scale(cr, 2, 2);
  // A new surface starts out black, so the white page has to come first; later shapes paint over
  // earlier ones.
  rectangle(cr, 0, 0, 1440, 900, 1, 1, 1);
  rectangle(cr, 0, 0, 1440, 40, 0.87, 0.88, 0.90);
  rectangle(cr, 12, 6, 240, 34, 1, 1, 1);
  text(cr, "Cantarell 12px", "Nieuws - Gemeente Utrecht", 24, 14, 0, 0.2);
  text(cr, "Cantarell 12px", "Pagelark notities", 280, 14, 0, 0.3);
  rectangle(cr, 0, 40, 1440, 44, 1, 1, 1);
  rectangle(cr, 90, 48, 900, 28, 0.94, 0.95, 0.96);
  text(cr, "Cantarell 13px", "https://www.example.nl/nieuws/2026/12/tekst-in-schermafdrukken", 104, 54, 0, 0.25);
  rectangle(cr, 0, 84, 1440, 1, 0.8, 0.8, 0.8);
  rectangle(cr, 0, 85, 250, 815, 0.96, 0.96, 0.96);
  double y = 120;
  // Each entry is drawn at the current y, which then moves down by the height used plus a gap of
  // 18.
  for (const char* entry : sidebar) y += text(cr, "DejaVu Sans 15px", entry, 28, y, 0, 0.2) + 18;
  y = 120;
  y += text(cr, "DejaVu Sans Bold 28px", "Tekst in schermafdrukken", 300, y, 760, 0.1) + 24;
  // The column runs from x 300 to at most 1060, clear of the link box at 1110.
  for (const char* paragraph : paragraphs) y += text(cr, "DejaVu Sans 16px", paragraph, 300, y, 760, 0.13) + 22;
  rectangle(cr, 1110, 120, 300, 220, 0.95, 0.97, 1.0);
  double ry = 136;
  ry += text(cr, "DejaVu Sans Bold 16px", "Gerelateerd", 1126, ry, 0, 0.1) + 14;
  for (const char* link : related) ry += text(cr, "DejaVu Sans 14px", link, 1126, ry, 0, 0.1) + 12;
  // The gradient runs between opposite corners of the photo's rectangle, so its position must
  // change along with that rectangle.
  cairo_pattern_t* photo = cairo_pattern_create_linear(1110, 380, 1410, 600);
  cairo_pattern_add_color_stop_rgb(photo, 0, 0.2, 0.4, 0.7);
  cairo_pattern_add_color_stop_rgb(photo, 1, 0.9, 0.6, 0.3);
  cairo_set_source(cr, photo);
  cairo_rectangle(cr, 1110, 380, 300, 220);
  cairo_fill(cr);
  cairo_pattern_destroy(photo);
  cairo_destroy(cr);
  std::string png;
  cairo_surface_write_to_png_stream(surface, appendPng, &png);
  cairo_surface_destroy(surface);
  return png;
}

// Words without the punctuation around them.
std::vector<std::string> wordsOf(const std::string& content) {
  std::vector<std::string> words;
  std::string word;
  // Strips marks at the ends only: "staan." has start 0 and end 4, which gives "staan". Marks
  // inside a word stay, and a word that is empty or all marks is dropped.
  auto flush = [&] {
    std::size_t start = word.find_first_not_of(".,:;!?()\"'");
    std::size_t end = word.find_last_not_of(".,:;!?()\"'");
    if (start != std::string::npos) words.push_back(word.substr(start, end - start + 1));
    word.clear();
  };
  for (char c : content) {
    if (c == ' ' || c == '\n') {
      flush();
    } else {
      word += c;
    }
  }
  // The last word has no space after it to trigger the flush.
  flush();
  return words;
}

// The share of `drawn` words that the recognised words hold, each found
// word counted once.
double wordAccuracy(const std::vector<std::string>& drawn, const ocr::RecognizedText& read) {
  // Counts how often each word was read, anywhere in the picture. If "de" is drawn twice but read
  // once, the first takes the count to 0 and the second is no hit. The match is exact, including
  // case.
  std::map<std::string, int> found;
  for (const ocr::RecognizedWord& word : read.words) {
    for (const std::string& w : wordsOf(word.text)) ++found[w];
  }
  int hits = 0;
  for (const std::string& word : drawn) {
    auto it = found.find(word);
    if (it != found.end() && it->second > 0) {
      --it->second;
      ++hits;
    }
  }
  // `drawn` must not be empty; main passes at least the heading's words.
  return 100.0 * hits / double(drawn.size());
}

// User plus system time of all threads in this process, child processes excluded. Only the
// difference between two calls is of use.
double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs `tesseract file stdout -l nld+eng` with its output thrown away; false
// when the command is missing or fails.
bool runTesseractCommand(const files::Path& file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string path = file.string();
  // argv needs writable strings, hence the local `path`, which must stay alive until the spawn
  // call returns.
  char* argv[] = {const_cast<char*>("tesseract"), path.data(), const_cast<char*>("stdout"), const_cast<char*>("-l"),
                  const_cast<char*>("nld+eng"),   nullptr};
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, "tesseract", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The spawn call returns an error number and does not set errno; without a child there is
  // nothing to wait for.
  if (spawned != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  // The exit code has meaning only after a normal exit, so a command killed by a signal also gives
  // false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
  std::string png = drawScreenshot();
  files::Path file = files::tempDir() / ("pagelark-ocr-bench-" + newUUID() + ".png");
  if (!files::writeFile(file, png)) std::abort();

  // Must match the heading text in drawScreenshot, or the score would look for words that are not
  // there.
  std::vector<std::string> article = wordsOf("Tekst in schermafdrukken");
  for (const char* paragraph : paragraphs) {
    for (const std::string& w : wordsOf(paragraph)) article.push_back(w);
  }

  auto start = std::chrono::steady_clock::now();
  auto made = ocr::TesseractRecognizer::create();
  double loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().description().c_str());
    return 1;
  }
  ocr::TesseractRecognizer& recognizer = **made;

  std::optional<ocr::RecognizedText> last;
  double cpuBefore = processorSeconds();
  const int runs = 3;
  double ours = bench::medianMs(runs, [&] {
    Result<ocr::RecognizedText> read = recognizer.recognizeImage(png);
    if (!read) {
      std::fprintf(stderr, "recognition failed: %s\n", read.error().description().c_str());
      // A return would leave only the lambda and let the timing go on, so a failed reading ends
      // the program. After the runs `last` therefore holds a value.
      std::exit(1);
    }
    last = std::move(*read);
  });
  // Taken before the decode runs so that they do not count. The division holds as long as medianMs
  // calls the lambda exactly `runs` times.
  double cpuMs = (processorSeconds() - cpuBefore) * 1000 / runs;
  double decodeMs = bench::medianMs(runs, [&] {
    if (!image::decode(png)) std::abort();
  });

  std::printf("picture: 2880 x 1800 PNG, %.1f MB, %zu words in the article\n", png.size() / 1e6, article.size());
  std::printf("engine load (nld+eng):             %9.0f ms\n", loadMs);
  std::printf("decode of the PNG alone, median:   %9.0f ms\n", decodeMs);
  std::printf("processor time per recognition:    %9.0f ms (all threads)\n", cpuMs);
  std::printf("words recognised: %zu; article words found: %.1f %%\n", last->words.size(),
              wordAccuracy(article, *last));
  // The first run of the command also warms the cache of its model files.
  if (runTesseractCommand(file)) {
    // Each run of the command includes starting a process and loading its models, while the engine
    // load of our side is reported apart.
    double theirs = bench::medianMs(runs, [&] { runTesseractCommand(file); });
    bench::report("recognition, median of 3", ours, "tesseract command", theirs, 1.1);
  } else {
    std::printf("recognition, median of 3:          %9.0f ms (no tesseract command to compare with)\n", ours);
  }
  // Only the presence of the variable counts; even "0" keeps the picture.
  if (!std::getenv("PAGELARK_KEEP_OCR_BENCH_IMAGE")) files::removeAllQuietly(file);
  else std::printf("picture kept at %s\n", file.c_str());
  return 0;
}
