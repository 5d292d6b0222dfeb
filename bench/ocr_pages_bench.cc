// Text recognition of real browser screenshots: 20 local web pages (Dutch
// and English articles with a menu bar, a heading, paragraphs with links,
// in the fonts, sizes and colours web pages use) rendered by headless
// Chromium at 2880 x 1800, read by the app's recognizer, and compared with
// the paragraphs the pages hold. Word accuracy is the longest common
// subsequence of the paragraph words and the recognised words (both
// lower-cased, punctuation dropped) over the number of paragraph words, so
// a word counts only when it is read in its place. The time per screenshot
// is that of `recognizeImage` on the PNG bytes (decode included, engine
// loaded once as the worker keeps it); the reference is the `tesseract`
// command on the same file, which loads its models every time.
//
//   ocr_pages_bench [pages]      default 20

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/uuid.h"
#include "bench_util.h"
#include "ocr/tesseract_recognizer.h"

using namespace pagelark;

namespace {

// ---- The pages ------------------------------------------------------------

const char* const dutch[] = {
    "De gemeente maakt bekend dat de bibliotheek vanaf maandag weer op de gewone tijden open is.",
    "Bezoekers kunnen boeken lenen, kranten lezen en gebruikmaken van de computers in de leeszaal.",
    "Wie vragen heeft over de verhuizing kan contact opnemen met de klantenservice via het formulier.",
    "Het nieuwe fietspad langs de rivier wordt in het voorjaar aangelegd en is naar verwachting in juni klaar.",
    "Tijdens de werkzaamheden is de brug afgesloten voor auto's, maar fietsers en voetgangers kunnen er langs.",
    "De raad besprak woensdagavond de begroting voor het komende jaar en stemde in met extra geld voor scholen.",
    "Volgens de onderzoekers hangt de opbrengst van de oogst vooral af van de hoeveelheid regen in het najaar.",
    "In de handleiding staat stap voor stap beschreven hoe je een back-up maakt van je notities.",
    "Het museum toont deze winter een tentoonstelling over de geschiedenis van de scheepvaart in de haven.",
    "Leerlingen van de hogeschool ontwierpen een app die laat zien waar nog plaats is in de parkeergarage.",
    "De trein naar Amsterdam vertrekt elk halfuur van spoor drie en stopt onderweg in Utrecht en Amersfoort.",
    "Vrijwilligers zochten zaterdag in het park naar afval en vulden samen meer dan veertig zakken.",
};
const char* const english[] = {
    "The quarterly report is due on Friday, and the budget review moves to the second week of next month.",
    "Our design team will present three proposals for the new onboarding flow at the meeting on Tuesday.",
    "Recognition runs on a single worker thread at the lowest priority, so it never delays the next capture.",
    "The library opens at nine in the morning and closes at six, except on public holidays and Sundays.",
    "Researchers found that most people skim the first two lines of a paragraph before deciding to read on.",
    "To install the package, download the archive, unpack it into a folder and run the setup script once.",
    "The river trail is closed for repairs until the end of April; please follow the signs for the detour.",
    "Every pull request needs one review and a green build before it can be merged into the main branch.",
    "The museum shows a new exhibition about the history of shipping and trade in the old harbour district.",
    "Temperatures will stay below freezing overnight, with light snow expected in the northern provinces.",
    "Customers who ordered before noon receive their parcel the next working day at no extra charge.",
    "The conference brings together engineers, designers and writers who care about fast and simple software.",
};
const char* const headings[] = {"Nieuws uit de gemeente", "Release notes", "Werk aan de weg", "Weekly update",
                                "Handleiding notities", "Travel advice", "Uit de raad", "Research summary"};

struct Style {
  const char* font;
  int size;
  double lineHeight;
  int width;
  const char* colour;
  const char* background;
};

// Families and sizes as web pages set them: system sans, serif body text,
// narrow and wide columns, grey text, tinted backgrounds.
const Style styles[] = {
    {"'DejaVu Sans', sans-serif", 16, 1.5, 680, "#222", "#fff"},
    {"'Liberation Serif', serif", 19, 1.6, 640, "#111", "#fff"},
    {"'Liberation Sans', Arial, sans-serif", 15, 1.45, 760, "#333", "#fafafa"},
    {"'DejaVu Serif', Georgia, serif", 17, 1.7, 700, "#2b2b2b", "#fffdf6"},
    {"'Nimbus Sans', Helvetica, sans-serif", 18, 1.5, 720, "#1a1a2e", "#f4f6fb"},
    {"'URW Bookman', serif", 16, 1.65, 660, "#3a3a3a", "#fff"},
    {"'Liberation Sans', sans-serif", 14, 1.5, 820, "#444", "#fff"},
    {"'C059', 'Century Schoolbook', serif", 18, 1.55, 680, "#202020", "#fbfaf7"},
    {"'DejaVu Sans Condensed', sans-serif", 16, 1.5, 700, "#252525", "#fff"},
    {"'Nimbus Roman', 'Times New Roman', serif", 20, 1.5, 700, "#111", "#fff"},
};

struct Page {
  std::string html;
  // The paragraph text as the reader sees it, in reading order.
  std::string paragraphs;
};

std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '\'') out += "&#39;";
    else out += c;
  }
  return out;
}

// Page `n`: a menu bar, a heading, three paragraphs of three sentences
// (Dutch, English or both), one word of each paragraph a link; it fits the
// 1440 x 900 window so every paragraph word is on the screenshot.
Page makePage(int n) {
  const Style& style = styles[n % std::size(styles)];
  const int language = n % 3;  // 0 Dutch, 1 English, 2 both
  Page page;
  std::string body;
  for (int p = 0; p < 3; ++p) {
    std::string paragraph;
    std::string html;
    for (int s = 0; s < 3; ++s) {
      int k = n * 5 + p * 3 + s;
      bool useDutch = language == 0 || (language == 2 && (p + s) % 2 == 0);
      std::string sentence = useDutch ? dutch[k % std::size(dutch)] : english[(k * 7) % std::size(english)];
      if (!paragraph.empty()) {
        paragraph += ' ';
        html += ' ';
      }
      paragraph += sentence;
      if (s == 1) {
        // The sentence's third word becomes a link, as articles link words in running text.
        std::size_t a = sentence.find(' ');
        std::size_t b = a == std::string::npos ? a : sentence.find(' ', a + 1);
        std::size_t c = b == std::string::npos ? b : sentence.find(' ', b + 1);
        if (c != std::string::npos) {
          html += escape(sentence.substr(0, b + 1)) + "<a href=\"https://example.org/" + std::to_string(n) +
                  "\">" + escape(sentence.substr(b + 1, c - b - 1)) + "</a>" + escape(sentence.substr(c));
          continue;
        }
      }
      html += escape(sentence);
    }
    page.paragraphs += paragraph + "\n";
    body += "<p>" + html + "</p>\n";
  }
  char css[1024];
  std::snprintf(css, sizeof css,
                "body{margin:0;font-family:%s;font-size:%dpx;line-height:%.2f;color:%s;background:%s}"
                "nav{background:#2d3e50;padding:14px 40px;font:15px 'DejaVu Sans',sans-serif}"
                "nav a{color:#fff;margin-right:28px;text-decoration:none}"
                "main{max-width:%dpx;margin:36px auto}h1{font-size:%dpx;line-height:1.2;margin:0 0 18px}"
                "a{color:#1a5fb4}p{margin:0 0 16px}"
                "footer{max-width:%dpx;margin:0 auto;color:#777;font-size:13px}",
                style.font, style.size, style.lineHeight, style.colour, style.background, style.width,
                style.size * 2, style.width);
  page.html = std::string("<!doctype html><html lang=\"nl\"><head><meta charset=\"utf-8\"><title>") +
              headings[n % std::size(headings)] + "</title><style>" + css +
              "</style></head><body><nav><a href=\"#\">Home</a><a href=\"#\">Nieuws</a><a href=\"#\">Agenda</a>"
              "<a href=\"#\">Contact</a></nav><main><h1>" +
              headings[n % std::size(headings)] + "</h1>\n" + body +
              "</main><footer>Laatst bijgewerkt op 17 december 2026</footer></body></html>\n";
  return page;
}

// ---- Words and their alignment --------------------------------------------

// Lower-cased words without punctuation; typographic ligatures and quotes
// that Tesseract may return are folded to their plain forms.
std::vector<std::string> wordsOf(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = text[i];
    if (text.compare(i, 3, "\xEF\xAC\x81") == 0) {  // U+FB01 fi
      plain += "fi";
      i += 2;
    } else if (text.compare(i, 3, "\xEF\xAC\x82") == 0) {  // U+FB02 fl
      plain += "fl";
      i += 2;
    } else if (text.compare(i, 2, "\xE2\x80") == 0 && i + 2 < text.size()) {  // quotes and dashes
      if ((unsigned char)text[i + 2] <= 0x94) plain += ' ';  // dashes part words, quotes go
      i += 2;
    } else if (c < 0x80 && std::ispunct(c)) {
      // A hyphen inside a word keeps it one word ("back-up"); other marks go.
      if (c == '-') plain += '-';
    } else if (c < 0x80) {
      plain += char(std::tolower(c));
    } else {
      plain += char(c);
    }
  }
  std::vector<std::string> words;
  std::string word;
  auto flush = [&] {
    while (!word.empty() && word.front() == '-') word.erase(word.begin());
    while (!word.empty() && word.back() == '-') word.pop_back();
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  for (char c : plain) {
    if (c == ' ' || c == '\n' || c == '\t') flush();
    else word += c;
  }
  flush();
  return words;
}

// The length of the longest common subsequence of `a` and `b`.
std::size_t commonInOrder(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::size_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j)
      next[j + 1] = a[i] == b[j] ? row[j] + 1 : std::max(row[j + 1], next[j]);
    std::swap(row, next);
  }
  return row[b.size()];
}

// ---- Processes -------------------------------------------------------------

// Runs `args` without a shell, output discarded, for at most `limit`
// seconds; false when it fails or is killed.
bool run(const std::vector<std::string>& args, int limit) { return bench::runProgram(args, limit).succeeded; }

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int pageCount = argc > 1 ? std::atoi(argv[1]) : 20;
  if (pageCount < 1) pageCount = 20;
  files::Path root = files::tempDir() / ("pagelark-ocr-pages-" + newUUID());
  if (!files::createDirectories(root)) std::abort();

  auto started = std::chrono::steady_clock::now();
  auto made = ocr::TesseractRecognizer::create();
  double loadMs = msSince(started);
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().description().c_str());
    return 1;
  }
  ocr::TesseractRecognizer& recognizer = **made;

  std::size_t allWords = 0, allFound = 0;
  std::vector<double> ours, theirs, accuracies;
  bool haveCommand = true;
  std::printf("page  words  found  accuracy   recognizeImage   tesseract command\n");
  for (int n = 0; n < pageCount; ++n) {
    Page page = makePage(n);
    files::Path html = root / ("page-" + std::to_string(n) + ".html");
    files::Path shot = root / ("page-" + std::to_string(n) + ".png");
    files::Path profile = root / ("profile-" + std::to_string(n));
    if (!files::writeFile(html, page.html) || !files::createDirectories(profile)) std::abort();
    bool rendered = run({"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         "--hide-scrollbars", "--user-data-dir=" + profile.string(), "--window-size=1440,900",
                         "--force-device-scale-factor=2", "--screenshot=" + shot.string(), "file://" + html.string()},
                        120);
    files::removeAllQuietly(profile);
    auto png = files::readFile(shot);
    if (!rendered || !png) {
      std::fprintf(stderr, "chromium did not render page %d\n", n);
      return 1;
    }

    auto start = std::chrono::steady_clock::now();
    Result<ocr::RecognizedText> read = recognizer.recognizeImage(*png);
    ours.push_back(msSince(start));
    if (!read) {
      std::fprintf(stderr, "page %d: %s\n", n, read.error().description().c_str());
      return 1;
    }
    std::vector<std::string> expected = wordsOf(page.paragraphs);
    std::vector<std::string> recognised;
    for (const ocr::RecognizedWord& word : read->words) {
      for (std::string& w : wordsOf(word.text)) recognised.push_back(std::move(w));
    }
    std::size_t found = commonInOrder(expected, recognised);
    allWords += expected.size();
    allFound += found;
    accuracies.push_back(100.0 * found / expected.size());

    double command = 0;
    if (haveCommand) {
      start = std::chrono::steady_clock::now();
      haveCommand = run({"tesseract", shot.string(), "-", "-l", "nld+eng"}, 300);
      command = msSince(start);
      if (haveCommand) theirs.push_back(command);
    }
    std::printf("%4d  %5zu  %5zu  %7.1f %%  %12.0f ms  %14.0f ms\n", n, expected.size(), found,
                accuracies.back(), ours.back(), command);
    std::fflush(stdout);
    if (std::getenv("PAGELARK_OCR_BENCH_SHOW_MISSES") && found < expected.size()) {
      std::printf("      read: %s\n", read->text.c_str());
    }
  }

  std::printf("\n%d pages rendered by Chromium at 2880 x 1800, %zu paragraph words\n", pageCount, allWords);
  std::printf("engine load (nld+eng), once:       %9.0f ms\n", loadMs);
  std::printf("word accuracy, all paragraphs:     %9.2f %% (target >= 97 %%)%s\n", 100.0 * allFound / allWords,
              100.0 * allFound >= 97.0 * allWords ? "" : "  MISSED");
  std::printf("word accuracy, worst page:         %9.2f %%\n",
              *std::min_element(accuracies.begin(), accuracies.end()));
  double total = 0;
  for (double t : ours) total += t;
  std::printf("recognizeImage per screenshot:     %9.0f ms median, %.0f ms mean\n", median(ours), total / ours.size());
  if (!theirs.empty() && theirs.size() == ours.size()) {
    bench::report("recognition per screenshot, median", median(ours), "tesseract command", median(theirs), 1.1);
  } else {
    std::printf("(no tesseract command to compare with)\n");
  }
  if (std::getenv("PAGELARK_KEEP_OCR_BENCH_IMAGE")) std::printf("pages kept in %s\n", root.c_str());
  else files::removeAllQuietly(root);
  return 0;
}
