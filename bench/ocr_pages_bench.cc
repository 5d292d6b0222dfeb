// Text recognition of real browser screenshots: local web pages of five
// kinds rendered by headless Chromium at 2880 x 1800 and read by the app's
// recognizer.
//   articles   a menu bar, a heading, paragraphs with links, a grey footer
//   headings   headings of 40 to 120 px, bold and light, over short text
//   tables     timetables and price lists, with and without rules
//   dark       dark-mode pages: light text, a menu, a heading, a table
//   menus      a side menu and a top menu around a short text, grey captions
// Every visible word of a page is tagged with its kind (paragraph, heading,
// table cell, menu, small grey print). A word counts as read when the
// recognised words hold it (lower-cased, punctuation dropped; each
// recognised word used once): what a search for it finds. Besides, the
// paragraph words are aligned in order (the longest common subsequence),
// so that a paragraph read out of order shows. The time per screenshot is
// that of `recognizeImage` on the PNG bytes (decode included, engine
// loaded once as the worker keeps it); the reference is the `tesseract`
// command on the same file, which loads its models every time.
//
//   ocr_pages_bench [pages]      default 35 (seven of each kind)
//   PAGELARK_OCR_BENCH_SHOW_MISSES=1   prints the words not read
//   PAGELARK_OCR_BENCH_NO_COMMAND=1    leaves out the `tesseract` command

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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
                                "Handleiding notities",   "Travel advice", "Uit de raad",     "Research summary"};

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

// What a visible piece of text is on its page.
enum Part { paragraph, heading, tableCell, menu, smallPrint, partCount };
const char* const partNames[] = {"paragraphs", "headings", "table cells", "menus", "small grey print"};

enum Kind { article, headingsPage, tablesPage, darkPage, menusPage, kindCount };
const char* const kindNames[] = {"articles", "headings", "tables", "dark mode", "menus"};

struct Page {
  Kind kind = article;
  std::string html;
  // Every visible piece of text with its part, in reading order.
  std::vector<std::pair<Part, std::string>> texts;
  std::string chrome;  // the menus around the main part
  std::string body;    // the markup of the main part

  void add(Part part, const std::string& text) { texts.emplace_back(part, text); }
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

// Three paragraphs of three sentences (Dutch, English or both), the third
// word of each middle sentence a link, as articles link words in running
// text.
void addParagraphs(Page& page, int n, int count = 3) {
  const int language = n % 3;  // 0 Dutch, 1 English, 2 both
  for (int p = 0; p < count; ++p) {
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
        std::size_t a = sentence.find(' ');
        std::size_t b = a == std::string::npos ? a : sentence.find(' ', a + 1);
        std::size_t c = b == std::string::npos ? b : sentence.find(' ', b + 1);
        if (c != std::string::npos) {
          html += escape(sentence.substr(0, b + 1)) + "<a href=\"https://example.org/" + std::to_string(n) + "\">" +
                  escape(sentence.substr(b + 1, c - b - 1)) + "</a>" + escape(sentence.substr(c));
          continue;
        }
      }
      html += escape(sentence);
    }
    page.add(Part::paragraph, paragraph);
    page.body += "<p>" + html + "</p>\n";
  }
}

const char* const menuItems[][5] = {
    {"Home", "Nieuws", "Agenda", "Contact", "Zoeken"},
    {"Overview", "Products", "Pricing", "Support", "Account"},
    {"Start", "Recepten", "Bakken", "Koken", "Inloggen"},
    {"Dashboard", "Reports", "Settings", "Billing", "Help"},
};

void addMenu(Page& page, int n, const char* element) {
  std::string html = std::string("<") + element + " class=\"menu\">";
  for (const char* item : menuItems[n % std::size(menuItems)]) {
    html += "<a href=\"#\">" + std::string(item) + "</a>";
    page.add(menu, item);
  }
  page.chrome += html + "</" + element + ">\n";
}

void addHeading(Page& page, const std::string& text, int level) {
  page.body += "<h" + std::to_string(level) + ">" + escape(text) + "</h" + std::to_string(level) + ">\n";
  page.add(heading, text);
}

void addSmallPrint(Page& page, const std::string& text) {
  page.body += "<p class=\"small\">" + escape(text) + "</p>\n";
  page.add(smallPrint, text);
}

const char* const stations[] = {"Utrecht Centraal", "Amersfoort", "Zwolle", "Den Haag HS", "Eindhoven",
                                "Leiden Centraal",  "Groningen",  "Arnhem", "Nijmegen",    "Deventer"};
const char* const products[] = {"Notebook",     "Pencil case", "Desk lamp",  "Backpack",
                                "Water bottle", "Keyboard",    "Headphones", "Monitor stand"};

// A table of `rows` rows: a timetable (Dutch) or a price list (English).
void addTable(Page& page, int n, int rows) {
  bool timetable = n % 2 == 0;
  std::vector<std::string> header = timetable ? std::vector<std::string>{"Station", "Vertrek", "Spoor"}
                                              : std::vector<std::string>{"Product", "Price", "Stock"};
  std::string html = "<table><tr>";
  for (const std::string& cell : header) {
    html += "<th>" + cell + "</th>";
    page.add(tableCell, cell);
  }
  html += "</tr>";
  for (int r = 0; r < rows; ++r) {
    int k = n * 3 + r;
    char time[16], second[16];
    std::vector<std::string> cells;
    if (timetable) {
      std::snprintf(time, sizeof time, "%02d:%02d", 6 + (k * 5) % 17, (k * 13) % 60);
      std::snprintf(second, sizeof second, "%d%s", 1 + k % 14, k % 4 == 0 ? "b" : "");
      cells = {stations[k % std::size(stations)], time, second};
    } else {
      std::snprintf(time, sizeof time, "%d.%02d", 3 + (k * 7) % 90, (k * 29) % 100);
      std::snprintf(second, sizeof second, "%d", (k * 17) % 250);
      cells = {products[k % std::size(products)], time, second};
    }
    html += "<tr>";
    for (const std::string& cell : cells) {
      html += "<td>" + escape(cell) + "</td>";
      page.add(tableCell, cell);
    }
    html += "</tr>";
  }
  page.body += html + "</table>\n";
}

struct Colours {
  const char* text;
  const char* background;
  const char* small;
  const char* menuText;
  const char* menuBackground;
  const char* link;
  const char* rule;
};
const Colours lightColours = {"#222", "#fff", "#888", "#fff", "#2d3e50", "#1a5fb4", "#ccc"};
const Colours darkColours[] = {
    {"#e6e6e6", "#121212", "#9a9a9a", "#e0e0e0", "#1f1f1f", "#8ab4f8", "#444"},
    {"#d4d4d4", "#1e1e1e", "#8c8c8c", "#ffffff", "#2d2d30", "#4fc1ff", "#3c3c3c"},
    {"#c9d1d9", "#0d1117", "#8b949e", "#f0f6fc", "#161b22", "#58a6ff", "#30363d"},
};

// Page `n`; every kind in turn. Each fits the 1440 x 900 window, so every
// word is on the screenshot.
Page makePage(int n) {
  const Style& style = styles[n % std::size(styles)];
  Page page;
  page.kind = Kind(n % kindCount);
  int round = n / kindCount;
  Colours colours = page.kind == darkPage ? darkColours[round % std::size(darkColours)] : lightColours;
  int headingSize = style.size * 2;
  const char* headingWeight = "bold";
  const char* layout = "main{max-width:%dpx;margin:36px auto}";
  switch (page.kind) {
    case article:
      addMenu(page, n, "nav");
      addHeading(page, headings[n % std::size(headings)], 1);
      addParagraphs(page, n);
      addSmallPrint(page, "Laatst bijgewerkt op 17 december 2026");
      break;
    case headingsPage: {
      static const int sizes[] = {120, 96, 72, 64, 56, 48, 40};
      headingSize = sizes[round % std::size(sizes)];
      headingWeight = round % 3 == 2 ? "300" : "bold";
      static const char* const big[] = {"Kwartelkoning", "Weekoverzicht",   "Zomerconcert", "Quarterly results",
                                        "Fietsroute",    "Getting started", "Waterstanden"};
      addHeading(page, big[round % std::size(big)], 1);
      addParagraphs(page, n, 1);
      addHeading(page, headings[n % std::size(headings)], 2);
      addParagraphs(page, n + 1, 1);
      addSmallPrint(page, "Foto: archief van de redactie");
      break;
    }
    case tablesPage:
      addHeading(page, round % 2 ? "Dienstregeling" : "Prijslijst", 2);
      addTable(page, n, 3 + round % 4);
      addParagraphs(page, n, 1);
      addSmallPrint(page, "Wijzigingen voorbehouden");
      break;
    case darkPage:
      addMenu(page, n, "nav");
      addHeading(page, headings[n % std::size(headings)], 1);
      addParagraphs(page, n, 2);
      addTable(page, n, 3);
      addSmallPrint(page, "Donkere weergave staat aan");
      break;
    case menusPage:
      layout = "main{max-width:%dpx;margin:36px 0 0 300px}";
      addMenu(page, n, "nav");
      addMenu(page, n + 1, "aside");
      addHeading(page, headings[n % std::size(headings)], 1);
      addParagraphs(page, n, 2);
      addSmallPrint(page, "Bijschrift bij de kaart van de route");
      break;
    case kindCount:
      break;
  }
  char main[128];
  std::snprintf(main, sizeof main, layout, style.width);
  char css[2048];
  std::snprintf(css, sizeof css,
                "body{margin:0;font-family:%s;font-size:%dpx;line-height:%.2f;color:%s;background:%s}"
                "nav{background:%s;padding:14px 40px;font:15px 'DejaVu Sans',sans-serif}"
                "nav a{color:%s;margin-right:28px;text-decoration:none}"
                "aside{position:absolute;left:0;top:60px;width:220px;padding:20px 30px;"
                "font:14px 'Liberation Sans',sans-serif}"
                "aside a{display:block;color:%s;padding:8px 0;text-decoration:none}"
                "%sh1{font-size:%dpx;font-weight:%s;line-height:1.2;margin:0 0 18px}"
                "h2{font-size:%dpx;margin:24px 0 12px}"
                "a{color:%s}p{margin:0 0 16px}.small{color:%s;font-size:%dpx}"
                "table{border-collapse:collapse;margin:8px 0 20px}td,th{padding:6px 18px;text-align:left%s}"
                "tr:nth-child(even){background:%s}",
                style.font, style.size, style.lineHeight, colours.text, colours.background, colours.menuBackground,
                colours.menuText, colours.link, main, headingSize, headingWeight, style.size * 3 / 2, colours.link,
                colours.small, 11 + n % 3, round % 2 ? ";border:1px solid #aaa" : "",
                page.kind == darkPage ? "#ffffff10" : "#00000008");
  page.html = std::string("<!doctype html><html lang=\"nl\"><head><meta charset=\"utf-8\"><title>") +
              headings[n % std::size(headings)] + "</title><style>" + css + "</style></head><body>" + page.chrome +
              "<main>" + page.body + "</main></body></html>\n";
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
      if ((unsigned char)text[i + 2] <= 0x94) plain += ' ';                   // dashes part words, quotes go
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
    for (std::size_t j = 0; j < b.size(); ++j) next[j + 1] = a[i] == b[j] ? row[j] + 1 : std::max(row[j + 1], next[j]);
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

// The processor time this thread has used, in milliseconds. Recognition
// runs on the calling thread alone, so this is its own cost, whatever the
// load of the machine does to the wall-clock time.
double threadMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Takes each of `expected` out of `pool` when it is there; true for those
// found.
std::vector<bool> takeFound(const std::vector<std::string>& expected, std::vector<std::string> pool) {
  std::vector<bool> found;
  for (const std::string& word : expected) {
    auto at = std::find(pool.begin(), pool.end(), word);
    found.push_back(at != pool.end());
    if (at != pool.end()) pool.erase(at);
  }
  return found;
}

struct Tally {
  std::size_t words = 0, found = 0;
  void add(bool hit) {
    ++words;
    found += hit;
  }
  double percent() const { return words ? 100.0 * found / words : 100.0; }
};

}  // namespace

int main(int argc, char** argv) {
  int pageCount = argc > 1 ? std::atoi(argv[1]) : 35;
  if (pageCount < 1) pageCount = 35;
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

  Tally all, inOrder, byPart[partCount], byKind[kindCount];
  std::size_t readWords = 0, strayWords = 0;
  std::vector<double> ours, oursCpu, theirs, accuracies;
  // Without the command the corpus runs three times as fast.
  bool haveCommand = std::getenv("PAGELARK_OCR_BENCH_NO_COMMAND") == nullptr;
  bool showMisses = std::getenv("PAGELARK_OCR_BENCH_SHOW_MISSES") != nullptr;
  std::printf("page  kind        words  found  accuracy   recognizeImage   tesseract command\n");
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
    double cpuStart = threadMs();
    Result<ocr::RecognizedText> read = recognizer.recognizeImage(*png);
    oursCpu.push_back(threadMs() - cpuStart);
    ours.push_back(msSince(start));
    if (!read) {
      std::fprintf(stderr, "page %d: %s\n", n, read.error().description().c_str());
      return 1;
    }
    std::vector<std::string> recognised;
    for (const ocr::RecognizedWord& word : read->words) {
      for (std::string& w : wordsOf(word.text)) recognised.push_back(std::move(w));
    }
    std::vector<std::string> expected, paragraphWords;
    std::vector<Part> parts;
    for (const auto& [part, text] : page.texts) {
      for (std::string& w : wordsOf(text)) {
        if (part == paragraph) paragraphWords.push_back(w);
        expected.push_back(std::move(w));
        parts.push_back(part);
      }
    }
    std::vector<bool> found = takeFound(expected, recognised);
    Tally pageTally;
    std::string misses;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      pageTally.add(found[i]);
      all.add(found[i]);
      byPart[parts[i]].add(found[i]);
      byKind[page.kind].add(found[i]);
      if (!found[i]) misses += " " + expected[i];
    }
    std::size_t ordered = commonInOrder(paragraphWords, recognised);
    inOrder.words += paragraphWords.size();
    inOrder.found += ordered;
    // Words read that are on no part of the page: misreadings and noise.
    std::vector<bool> stray = takeFound(recognised, expected);
    readWords += recognised.size();
    for (bool known : stray) strayWords += !known;
    accuracies.push_back(pageTally.percent());

    double command = 0;
    if (haveCommand) {
      start = std::chrono::steady_clock::now();
      haveCommand = run({"tesseract", shot.string(), "-", "-l", "nld+eng"}, 300);
      command = msSince(start);
      if (haveCommand) theirs.push_back(command);
    }
    std::printf("%4d  %-10s  %5zu  %5zu  %7.1f %%  %12.0f ms  %14.0f ms\n", n, kindNames[page.kind], pageTally.words,
                pageTally.found, pageTally.percent(), ours.back(), command);
    std::fflush(stdout);
    if (showMisses && !misses.empty())
      std::printf("      missed:%s\n      read: %s\n", misses.c_str(), read->text.c_str());
  }

  auto verdict = [](const Tally& tally, double target) { return tally.percent() >= target ? "" : "  MISSED"; };
  std::printf("\n%d pages rendered by Chromium at 2880 x 1800, %zu visible words\n", pageCount, all.words);
  std::printf("engine load (nld+eng), once:       %9.0f ms\n", loadMs);
  std::printf("word accuracy, all visible words:  %9.2f %% (target >= 98 %%)%s\n", all.percent(), verdict(all, 98));
  for (int p = 0; p < partCount; ++p) {
    bool targeted = p == heading || p == tableCell;
    std::printf("  %-32s %9.2f %% of %zu%s%s\n", partNames[p], byPart[p].percent(), byPart[p].words,
                targeted ? " (target >= 97 %)" : "", targeted ? verdict(byPart[p], 97) : "");
  }
  for (int k = 0; k < kindCount; ++k) {
    std::printf("  pages: %-25s %9.2f %% of %zu%s%s\n", kindNames[k], byKind[k].percent(), byKind[k].words,
                k == darkPage ? " (target >= 97 %)" : "", k == darkPage ? verdict(byKind[k], 97) : "");
  }
  std::printf("paragraph words read in order:     %9.2f %%\n", inOrder.percent());
  std::printf("words read that are on no page:    %9zu of %zu\n", strayWords, readWords);
  std::printf("word accuracy, worst page:         %9.2f %%\n", *std::min_element(accuracies.begin(), accuracies.end()));
  double total = 0;
  for (double t : ours) total += t;
  std::printf("recognizeImage per screenshot:     %9.0f ms median, %.0f ms mean\n", median(ours), total / ours.size());
  double totalCpu = 0;
  for (double t : oursCpu) totalCpu += t;
  std::printf("  processor time of the thread:    %9.0f ms median, %.0f ms mean\n", median(oursCpu),
              totalCpu / oursCpu.size());
  if (!theirs.empty() && theirs.size() == ours.size()) {
    bench::report("recognition per screenshot, median", median(ours), "tesseract command", median(theirs), 1.1);
  } else {
    std::printf("(no tesseract command to compare with)\n");
  }
  if (std::getenv("PAGELARK_KEEP_OCR_BENCH_IMAGE")) std::printf("pages kept in %s\n", root.c_str());
  else files::removeAllQuietly(root);
  return 0;
}
