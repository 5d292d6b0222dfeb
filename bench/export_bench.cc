// The exports of a 50-chapter document with 50 screenshots of web pages
// (2880 x 1800, rendered once by headless Chromium and kept): the PDF
// export against Chromium printing the same chapters as HTML that points
// at the image files and against the Markdown zip export, and the zip
// export against `zip -r -q` of the same folder layout. Every case
// runs in a fresh process of its own, so that wall time, CPU time and
// peak memory are its own.
//
//   export_bench [chromium-limit-seconds]           the whole comparison
//   export_bench --run pdf|zip STORE PAYLOAD OUT    one export (used by the above)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/uuid.h"
#include "base/worker_pool.h"
#include "bench_util.h"
#include "export/markdown_zip.h"
#include "export/pdf_maker.h"
#include "os/glib_event_loop.h"
#include "store/app_store.h"

using namespace pagelark;

namespace {

// Also the number of screenshots: chapter i shows shots[i], and i is the seed of its page. Seeds 0
// to 49 over five kinds of page give ten pages of each kind.
constexpr int chapterCount = 50;

// ---- Web pages to take screenshots of ------------------------------------

const char* const words[] = {"gemeente",
                             "onderzoek",
                             "energie",
                             "woningen",
                             "verkeer",
                             "klimaat",
                             "onderwijs",
                             "zorg",
                             "water",
                             "fiets",
                             "station",
                             "markt",
                             "bibliotheek",
                             "recept",
                             "seizoen",
                             "haven",
                             "kanaal",
                             "provincie",
                             "buurt",
                             "school",
                             "rapport",
                             "begroting",
                             "zonnepanelen",
                             "warmtepomp",
                             "subsidie",
                             "aanvraag",
                             "vergunning",
                             "bestemmingsplan",
                             "dijk",
                             "polder",
                             "museum",
                             "concert",
                             "tentoonstelling",
                             "fietspad",
                             "snelweg",
                             "spoorlijn",
                             "ziekenhuis",
                             "huisarts",
                             "apotheek",
                             "wachtlijst",
                             "gemeenteraad",
                             "wethouder",
                             "burgemeester",
                             "inwoners",
                             "bezoekers",
                             "studenten",
                             "docenten",
                             "ouders",
                             "kinderen",
                             "vrijwilligers",
                             "het",
                             "de",
                             "een",
                             "van",
                             "voor",
                             "met",
                             "over",
                             "naar",
                             "bij",
                             "volgens",
                             "ook",
                             "nog",
                             "meer",
                             "niet",
                             "wel",
                             "dat",
                             "die",
                             "wordt",
                             "werden",
                             "heeft",
                             "hebben",
                             "kan",
                             "moet",
                             "zal",
                             "zijn"};

// Filler text from one seeded generator. Every pick, sentence, paragraph and number draws from the
// same sequence, so adding or moving one call changes all the text that is drawn after it on that
// page.
class Words {
 public:
  explicit Words(unsigned seed) : random_(seed) {}
  std::string pick() { return words[random_() % std::size(words)]; }
  // Joins `count` picks with single spaces, raises the first letter and closes with a full stop.
  // Callers pass a count of at least 2.
  std::string sentence(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? " " : "") + pick();
    // toupper takes only values that fit an unsigned char (or EOF), hence the cast before the
    // call.
    out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
    return out + ".";
  }
  std::string paragraph(int sentences) {
    std::string out;
    // Each sentence gets 8 to 17 words: a draw of 0 gives 8, a draw of 9 gives 17.
    for (int i = 0; i < sentences; ++i) out += (i ? " " : "") + sentence(8 + int(random_() % 10));
    return out;
  }
  // A number from 0 up to but not including `below`, which must not be zero because it is the
  // divisor.
  unsigned number(unsigned below) { return random_() % below; }

 private:
  std::mt19937 random_;
};

// Seven colours against five kinds of page: as 5 and 7 share no factor, a kind meets the same
// colour again only after 35 seeds. Seeds 0 and 5 are both news pages, but use entries 0 and 5.
const char* const accents[] = {"#1d3557", "#2b6f62", "#7b2d26", "#3d348b", "#22577a", "#5f0f40", "#264653"};

// A web page of one of five kinds (news, documentation, shop, forum,
// dashboard), varied by `seed`: what people take screenshots of.
std::string pageHTML(int seed) {
  // Spreads neighbouring seeds apart, so seed 0 starts the generator at 17 and seed 1 at 7936. The
  // sum is done in unsigned, where overflow wraps instead of being undefined.
  Words w(unsigned(seed) * 7919u + 17u);
  std::string accent = accents[seed % std::size(accents)];
  std::string head =
      "<!doctype html><html><head><meta charset='utf-8'><style>"
      "body{margin:0;font:17px/1.6 'DejaVu Sans',sans-serif;color:#222;background:#fff}"
      "header{background:" +
      accent +
      ";color:#fff;padding:14px 40px;font-size:15px}"
      "header b{font-size:22px;margin-right:30px}header a{color:#dde;margin-right:18px}"
      "main{max-width:1240px;margin:26px auto;padding:0 30px}"
      "h1{font:700 36px/1.2 'DejaVu Serif',serif;margin:6px 0 12px}"
      ".grid{display:grid;gap:22px}.card{border:1px solid #ddd;border-radius:8px;padding:14px}"
      ".ph{border-radius:6px;margin-bottom:10px}"
      "pre{background:#f4f4f6;border:1px solid #e2e2e8;padding:14px;font:14px/1.5 monospace;overflow:hidden}"
      "table{border-collapse:collapse;width:100%;font-size:15px}td,th{border-bottom:1px solid "
      "#e5e5e5;padding:8px;text-align:left}"
      ".bar{display:inline-block;height:14px;background:" +
      accent +
      ";border-radius:3px}"
      "</style></head><body><header><b>";
  std::string html = head + w.sentence(2) + "</b>";
  for (int i = 0; i < 5; ++i) html += "<a>" + w.pick() + "</a>";
  html += "</header><main>";
  // Stands in for a photo, so that the page needs no image files or network. Each call draws an
  // angle of 0 to 179 degrees from `w` and so also shifts the words that follow.
  auto gradient = [&](int height) {
    int angle = int(w.number(180));
    return "<div class='ph' style='height:" + std::to_string(height) + "px;background:linear-gradient(" +
           std::to_string(angle) + "deg," + accent + ",#a8dadc 55%,#f1faee)'></div>";
  };
  // The remainder picks the layout, so seed 7 gives a shop page. The last branch gets remainder 4
  // and must stay the default or be given its own number if a kind is added; the 5 here then has
  // to grow too.
  switch (seed % 5) {
    case 0:  // news article with a photo and a side column
      html += "<div class='grid' style='grid-template-columns:1fr 330px'><article><h1>" + w.sentence(7) +
              "</h1><p style='color:#777;font-size:14px'>" + w.sentence(6) + "</p>" + gradient(300);
      for (int i = 0; i < 4; ++i) html += "<p>" + w.paragraph(3) + "</p>";
      html += "</article><aside>";
      for (int i = 0; i < 3; ++i)
        html += "<div class='card'>" + gradient(80) + "<b>" + w.sentence(3) + "</b><br>" + w.sentence(9) + "</div><br>";
      html += "</aside></div>";
      break;
    case 1:  // documentation with code
      html += "<h1>" + w.sentence(4) + "</h1><p>" + w.paragraph(3) + "</p><pre>";
      for (int i = 0; i < 12; ++i) {
        html +=
            "  " + w.pick() + "(" + w.pick() + ", " + std::to_string(w.number(1000)) + ");  // " + w.sentence(4) + "\n";
      }
      html += "</pre><p>" + w.paragraph(4) + "</p><p>" + w.paragraph(3) + "</p>";
      break;
    case 2:  // shop grid
      html += "<h1>" + w.sentence(3) + "</h1><div class='grid' style='grid-template-columns:repeat(4,1fr)'>";
      // Eight cards fill two rows of the four-column grid. Prices run from 5,95 to 304,95.
      for (int i = 0; i < 8; ++i) {
        html += "<div class='card'>" + gradient(150) + "<b>" + w.sentence(3) + "</b><br>&euro; " +
                std::to_string(5 + w.number(300)) + ",95<br><small>" + w.sentence(6) + "</small></div>";
      }
      html += "</div>";
      break;
    case 3:  // forum thread
      html += "<h1>" + w.sentence(6) + "</h1>";
      // The avatar colour moves on by one entry per post, starting at the page's own accent. For
      // seed 3 the posts use entries 3, 4, 5, 6 and then 0, so no two posts of a thread share one.
      for (int i = 0; i < 5; ++i) {
        html +=
            "<div class='card' style='margin-bottom:14px;display:flex;gap:16px'><div style='width:56px;height:56px;"
            "border-radius:50%;flex:none;background:" +
            std::string(accents[(seed + i) % std::size(accents)]) + "'></div><div><b>" + w.pick() + "_" +
            std::to_string(w.number(99)) + "</b><p style='margin:4px 0'>" + w.paragraph(2) + "</p></div></div>";
      }
      break;
    default:  // dashboard with a table
      html += "<h1>" + w.sentence(3) +
              "</h1><table><tr><th>Naam</th><th>Aantal</th><th>Aandeel</th><th>Opmerking</th></tr>";
      for (int i = 0; i < 16; ++i) {
        // A share of 5 to 99 percent. The bar is drawn at two pixels per percent, so 40% is 80 px
        // wide and the smallest is still visible at 10 px.
        unsigned share = 5 + w.number(95);
        html += "<tr><td>" + w.sentence(2) + "</td><td>" + std::to_string(w.number(100000)) +
                "</td><td><span class='bar' style='width:" + std::to_string(share * 2) + "px'></span> " +
                std::to_string(share) + "%</td><td>" + w.sentence(5) + "</td></tr>";
      }
      html += "</table>";
  }
  return html + "</main></body></html>";
}

// ---- Processes -------------------------------------------------------------

using bench::Usage;

// Runs `args` as bench::runProgram does; a program that cannot start or
// fails within its limit ends the benchmark.
Usage run(const std::vector<std::string>& args, int limit = 3600, const files::Path& folder = {}) {
  Usage usage = bench::runProgram(args, limit, folder);
  if (!usage.started) std::abort();
  // Only a program that ended by itself without status 0 stops the benchmark. One that was killed
  // at its limit has `finished` false and is returned as a result, which line() marks as stopped.
  if (usage.finished && !usage.succeeded) {
    std::fprintf(stderr, "%s failed\n", args[0].c_str());
    std::abort();
  }
  return usage;
}

// The run with the median wall time of `runs`.
Usage median(int runs, const std::function<Usage()>& once) {
  std::vector<Usage> all;
  for (int i = 0; i < runs; ++i) all.push_back(once());
  // Whole records are sorted, not single figures, so the CPU time and peak that come back belong
  // to the same run as the wall time. With three runs index 1 is taken; an even number would give
  // the slower of the middle two. `runs` must be at least 1.
  std::sort(all.begin(), all.end(), [](const Usage& a, const Usage& b) { return a.wallMs < b.wallMs; });
  return all[all.size() / 2];
}

// The part of the command line that rendering and printing share. Callers append their own
// switches and then the page address. Each caller passes a new profile folder, so a run finds no
// cache or settings of an earlier one.
std::vector<std::string> chromium(const files::Path& profile) {
  return {"/usr/bin/chromium",
          "--headless",
          "--no-sandbox",
          "--disable-gpu",
          "--disable-background-networking",
          "--disable-component-update",
          "--disable-sync",
          "--no-first-run",
          "--hide-scrollbars",
          "--user-data-dir=" + profile.string()};
}

// The screenshots, made once and kept in the temporary folder.
std::vector<files::Path> screenshots() {
  // A picture is reused whenever a file of its name exists; its content is not compared with
  // pageHTML. After a change to the pages, the window size or the scale, this folder has to be
  // emptied before the change shows in the results.
  files::Path cache = files::tempDir() / "pagelark-bench-pages";
  if (!files::createDirectories(cache)) std::abort();
  std::vector<files::Path> shots;
  for (int i = 0; i < chapterCount; ++i) {
    char name[32];
    // Two digits with a leading zero, so seed 7 becomes shot-07. The name depends on the index
    // alone, which is what lets a later run find the picture again.
    std::snprintf(name, sizeof name, "shot-%02d", i);
    files::Path shot = cache / (std::string(name) + ".png");
    if (!files::exists(shot)) {
      files::Path page = cache / (std::string(name) + ".html");
      files::Path profile = cache / ("profile-" + newUUID());
      if (!files::writeFile(page, pageHTML(i)) || !files::createDirectories(profile)) std::abort();
      std::vector<std::string> args = chromium(profile);
      // The window is given in CSS pixels: 1440 x 900 at a scale factor of 2 gives an image of
      // 2880 x 1800.
      args.insert(args.end(), {"--window-size=1440,900", "--force-device-scale-factor=2",
                               "--screenshot=" + shot.string(), "file://" + page.string()});
      run(args, 120);
      files::removeAllQuietly(profile);
    }
    // Added whether it was rendered now or earlier, so that position i in the list stays the
    // picture of seed i.
    shots.push_back(shot);
  }
  return shots;
}

// One chapter in the shape that parseExportRequest reads. The text is written twice, as HTML and
// as Markdown, and the two must be kept the same so that the exports have equal work. `i` counts
// from 0 and the printed number from 1. `image` is a bare file name in the store's images folder,
// not a path.
Json chapterJson(int i, const std::string& image) {
  std::string n = std::to_string(i + 1);
  std::string html = "<h2>Hoofdstuk " + n + "</h2>";
  std::string md = "## Hoofdstuk " + n + "\n\n";
  for (int p = 0; p < 3; ++p) {
    html +=
        "<p>Deze alinea beschrijft wat de schermafbeelding laat zien, met een <b>vet</b> woord en een "
        "<a href=\"https://example.org/" +
        n + "\">verwijzing</a> naar de bron van de pagina.</p>";
    md +=
        "Deze alinea beschrijft wat de schermafbeelding laat zien, met een **vet** woord en een "
        "[verwijzing](https://example.org/" +
        n + ") naar de bron van de pagina.\n\n";
  }
  html += "<ul><li>eerste punt</li><li>tweede punt</li></ul>";
  md += "- eerste punt\n- tweede punt\n";
  return {{"id", newUUID()},
          {"html", html},
          {"md", md},
          {"image", image},
          {"url", "https://example.org/artikel/" + n},
          {"pageTitle", "Artikel " + n}};
}

// The chapters as one HTML page for Chromium to print: the same text, the
// screenshots as files, A4 with the same margins.
std::string printableHTML(const Json& payload, const files::Path& images) {
  // The picture limit follows from the page: A4 is about 842 pt high, and 842 less two margins of
  // 42 leaves 758. A taller picture would not fit on one page. Titles, text and addresses are
  // inserted unescaped, so chapterJson has to supply them as valid HTML.
  std::string html =
      "<!doctype html><html><head><meta charset='utf-8'><style>@page{size:A4;margin:42pt}"
      "body{margin:0;font:15px/1.5 sans-serif;color:#281c22}p{margin:0 0 5px}h2{font-size:17px}"
      "img{display:block;max-width:100%;max-height:758pt;border:0.5pt solid #59474b}"
      "section{border-bottom:0.5pt solid #59474b;padding-bottom:9pt;margin-bottom:9pt}"
      ".bron{font-size:11px;color:#59474b}</style></head><body><h1>" +
      payload["title"].get<std::string>() + "</h1>";
  for (const Json& chapter : payload["chapters"]) {
    html += "<section>" + chapter["html"].get<std::string>() + "<img src='file://" +
            (images / chapter["image"].get<std::string>()).string() + "'><div class='bron'><a href='" +
            chapter["url"].get<std::string>() + "'>Bron: " + chapter["pageTitle"].get<std::string>() + "<br>" +
            chapter["url"].get<std::string>() + "</a></div></section>";
  }
  return html + "</body></html>";
}

// One export in this process: what the parent measures.
int runOne(const std::string& kind, const files::Path& root, const files::Path& payloadFile, const files::Path& out) {
  AppStore::Options options;
  options.root = root;
  auto store = AppStore::open(options);
  auto text = files::readFile(payloadFile);
  if (!store || !text) return 1;
  Json payload = Json::parse(*text);
  auto request = parseExportRequest(payload);
  if (!request) return 1;
  ImageFolder folder = (*store)->imageFolder();
  // The lookup holds a reference to `folder`, which therefore has to outlive every use of it. Both
  // live until the function returns.
  ImageLookup lookup = [&folder](std::string_view name) { return folder.find(name); };
  // Any kind other than "zip" falls through to the PDF export.
  if (kind == "zip") {
    // As the app does it: straight into the hidden file beside the destination.
    return MarkdownZip::write(*request, lookup, out, files::sharedFileMode) ? 0 : 1;
  }
  // As the app does it: on a worker of the app's pool, with the same pool
  // preparing the pictures.
  WorkerPool pool(GLibEventLoop::defaultWorkers());
  // Carries the result from the worker to this thread. The job refers to `request`, `lookup`,
  // `pool` and `made` by reference, and the blocking get() below keeps this frame in place until
  // the result has been set.
  std::promise<Result<std::string>> made;
  pool.run([&] { made.set_value(PDFMaker::make(*request, lookup, {}, {}, pool.executor())); });
  auto pdf = made.get_future().get();
  // The PDF is complete in memory before it is written, so its full size counts in the peak, and
  // the write counts in the wall time.
  return pdf && files::writeFile(out, *pdf) ? 0 : 1;
}

// Mixes two units on purpose of the labels: the peak is in MiB (1024 x 1024 bytes), the file size
// in MB (a million bytes).
void line(const char* name, const Usage& u, double sizeMB) {
  std::printf("%-34s wall %9.0f ms   cpu %9.0f ms   peak %7.1f MiB   size %6.1f MB%s\n", name, u.wallMs, u.cpuMs,
              u.peakMiB, sizeMB, u.finished ? "" : "   (stopped at the time limit)");
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering shows each line at once, also through a pipe. It matters because run() can end
  // the program with std::abort, which need not flush what is still buffered. It has to come
  // before the first output.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Six arguments are the program name, --run, the kind, the store, the payload and the output.
  // This is tested before anything is prepared; otherwise each child would set up and start a
  // whole comparison of its own.
  if (argc == 6 && std::string(argv[1]) == "--run") return runOne(argv[2], argv[3], argv[4], argv[5]);
  // Seconds allowed for each Chromium print run, not for the three together. The screenshots have
  // their own limit.
  int chromiumLimit = argc > 1 ? std::atoi(argv[1]) : 600;
  std::string self = files::Path("/proc/self/exe").string();
  // The link is resolved to the real path because the children are started by it, and argv[0] may
  // be a relative name or one found on PATH.
  self = std::filesystem::read_symlink(self).string();

  // Done before any timing, so a first run that still has to render the pages takes longer but
  // measures the same.
  std::vector<files::Path> shots = screenshots();
  files::Path root;
  // The children do not share this object: they get `root` as an argument and open the store in
  // that folder themselves.
  std::shared_ptr<AppStore> store = bench::openTemporaryStore(root);
  Json chapters = Json::array();
  size_t imageBytes = 0;
  for (int i = 0; i < chapterCount; ++i) {
    std::string name = "shot-" + newUUID() + ".png";
    if (!files::copyRecursive(shots[size_t(i)], store->imagesFolder() / name)) return 1;
    // Adds up the source pictures, the base for the PDF size ratio at the end.
    imageBytes += std::filesystem::file_size(shots[size_t(i)]);
    chapters.push_back(chapterJson(i, name));
  }
  Json payload = {{"title", "Bench-notities"}, {"fileBase", "notities"}, {"chapters", chapters}};
  // The zip export's yardstick: `zip -r -q` of the folder layout it builds.
  files::Path reference = root / "reference";
  // The images go under notities/images and the text in notities/notes.md, with the folder named
  // after the payload's fileBase. A change to the layout in MarkdownZip has to be repeated here,
  // or the two archives no longer compare like with like.
  if (!files::createDirectories(reference / "notities" / "images")) return 1;
  for (const Json& chapter : chapters) {
    std::string name = chapter["image"].get<std::string>();
    if (!files::copyRecursive(store->imagesFolder() / name, reference / "notities" / "images" / name)) return 1;
  }
  // The text comes from MarkdownZip itself, so both archives hold the same notes.
  auto parsed = parseExportRequest(payload);
  if (!parsed || !files::writeFile(reference / "notities" / "notes.md", MarkdownZip::notes(*parsed))) {
    return 1;
  }
  files::Path payloadFile = root / "payload.json";
  files::Path html = root / "print.html";
  if (!files::writeFile(payloadFile, payload.dump()) ||
      !files::writeFile(html, printableHTML(payload, store->imagesFolder()))) {
    return 1;
  }
  std::printf("document: %d chapters, %d screenshots of 2880x1800 (web pages), %.1f MB of images\n", chapterCount,
              chapterCount, imageBytes / 1e6);

  files::Path zip = root / "export.zip", pdf = root / "export.pdf", printed = root / "chromium.pdf";
  // The clock runs inside runProgram, from the start of the child to its end, so removing the old
  // file here is not measured. The end is polled every 2 ms, which is the grain of these times.
  Usage zipUsage = median(3, [&] {
    files::removeAllQuietly(zip);
    return run({self, "--run", "zip", root.string(), payloadFile.string(), zip.string()});
  });
  files::Path referenceZip = root / "reference.zip";
  Usage referenceUsage = median(3, [&] {
    // zip updates an archive that already exists, so without this the second and third runs would
    // do different work from the first.
    files::removeAllQuietly(referenceZip);
    // Started in the reference folder, so that the entry names begin with notities/ and not with
    // the temporary path.
    return run({"/usr/bin/zip", "-r", "-q", referenceZip.string(), "notities"}, 600, reference);
  });
  Usage pdfUsage = median(3, [&] {
    return run({self, "--run", "pdf", root.string(), payloadFile.string(), pdf.string()});
  });
  // A run stopped at the limit takes part in the median with roughly the limit as its time, 600
  // seconds by default. The ratio against it then comes out higher than a completed run would have
  // given.
  Usage chromiumUsage = median(3, [&] {
    files::Path profile = root / ("chromium-" + newUUID());
    if (!files::createDirectories(profile)) std::abort();
    std::vector<std::string> args = chromium(profile);
    args.insert(args.end(),
                {"--no-pdf-header-footer", "--print-to-pdf=" + printed.string(), "file://" + html.string()});
    Usage usage = run(args, chromiumLimit);
    files::removeAllQuietly(profile);
    return usage;
  });

  // Gives 0 for a file that is not there, as can happen when Chromium was stopped. The file is the
  // one left by the last run, which need not be the median run.
  auto size = [](const files::Path& file) {
    return files::exists(file) ? std::filesystem::file_size(file) / 1e6 : 0.0;
  };
  std::printf("median of 3 runs each, every run a process of its own:\n");
  line("PDF export", pdfUsage, size(pdf));
  line("Markdown zip export", zipUsage, size(zip));
  line("zip -r -q of the same layout", referenceUsage, size(referenceZip));
  line("chromium --print-to-pdf (file:// images)", chromiumUsage, size(printed));
  // The last number is the highest allowed ratio of the first time to the second: 1.1 lets the zip
  // export take a tenth longer than zip, and 0.1 asks for the PDF in a tenth of Chromium's time. A
  // missed goal is only printed; the exit status stays 0.
  bench::report("Markdown zip export", zipUsage.wallMs, "zip -r -q", referenceUsage.wallMs, 1.1);
  bench::report("PDF export", pdfUsage.wallMs, "chromium --print-to-pdf", chromiumUsage.wallMs, 0.1);
  bench::report("PDF export", pdfUsage.wallMs, "Markdown zip export", zipUsage.wallMs, 3.0);
  // size() gives millions of bytes, so this goes back to bytes before dividing.
  double ratio = size(pdf) * 1e6 / double(imageBytes);
  std::printf("PDF size / screenshots: %.3f (target <= 1.10)%s\n", ratio, ratio <= 1.1 ? "" : "  MISSED");
  // Takes the store, the payload and all exports with it. The screenshots lie outside `root` and
  // stay for the next run.
  files::removeAllQuietly(root);
  return 0;
}
