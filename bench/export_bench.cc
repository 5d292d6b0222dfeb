// The two exports of a 50-chapter document with 50 full-size screenshots:
// the Markdown zip export against `zip -r -q` of the same folder, and the
// PDF export against Chromium printing the clipboard HTML of the same
// chapters to PDF.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/uuid.h"
#include "bench_util.h"
#include "export/clipboard_maker.h"
#include "export/pdf_maker.h"
#include "store/app_store.h"

extern char** environ;

using namespace pagelark;

namespace {

constexpr int chapterCount = 50;
constexpr int width = 2880;
constexpr int height = 1800;

// A screenshot of a web page as a retina display takes it: a header bar,
// lines of glyph-like text and a photo with sensor noise, which is what
// keeps real screenshots from compressing to almost nothing.
void writeScreenshot(const files::Path& path, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> glyphs(width / 12);
  bench::writePNG(path, width, height, [&](int y, std::vector<unsigned char>& row) {
    if (y % 44 == 0) {
      for (auto& glyph : glyphs) glyph = static_cast<unsigned char>(random());
    }
    for (int x = 0; x < width; ++x) {
      unsigned char* pixel = &row[x * 3];
      if (y < 120) {
        pixel[0] = 40 + seed % 60, pixel[1] = 60, pixel[2] = 110;
      } else if (x > 1500 && y > 300 && y < 1400) {
        int noise = int(random() % 48) - 24;
        pixel[0] = static_cast<unsigned char>(std::clamp(x / 12 + noise + int(seed), 0, 255));
        pixel[1] = static_cast<unsigned char>(std::clamp(y / 8 + noise, 0, 255));
        pixel[2] = static_cast<unsigned char>(std::clamp((x + y) / 20 + noise, 0, 255));
      } else {
        int line = y % 44, column = x % 12;
        bool ink = x > 160 && x < 1400 && line > 10 && line < 34 && column < 9 &&
                   ((glyphs[x / 12] >> ((line / 3 + column) % 8)) & 1) && glyphs[x / 12] % 7 != 0;
        unsigned char shade = ink ? 40 : 255;
        pixel[0] = pixel[1] = pixel[2] = shade;
      }
    }
  });
}

// Runs a program with `argv` in `folder`, its output discarded, and waits
// at most `limit` seconds; on time-out its whole process group is killed.
// Returns false on time-out.
bool run(const std::vector<std::string>& args, const files::Path& folder, int limit = 3600) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  int status = 0;
  for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
    if (waited >= limit * 100) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    usleep(10000);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::abort();
  }
  return true;
}

Json chapterJson(int i, const std::string& image) {
  std::string n = std::to_string(i + 1);
  std::string html = "<h2>Hoofdstuk " + n + "</h2>";
  std::string md = "## Hoofdstuk " + n + "\n\n";
  for (int p = 0; p < 3; ++p) {
    std::string sentence =
        "Deze alinea beschrijft wat de schermafbeelding laat zien, met een <b>vet</b> woord en een "
        "<a href=\"https://example.org/" + n + "\">verwijzing</a> naar de bron van de pagina.";
    html += "<p>" + sentence + "</p>";
    md += "Deze alinea beschrijft wat de schermafbeelding laat zien, met een **vet** woord en een "
          "[verwijzing](https://example.org/" + n + ") naar de bron van de pagina.\n\n";
  }
  html += "<ul><li>eerste punt</li><li>tweede punt</li></ul>";
  md += "- eerste punt\n- tweede punt\n";
  return {{"id", newUUID()},        {"html", html},
          {"md", md},               {"image", image},
          {"url", "https://example.org/artikel/" + n}, {"pageTitle", "Artikel " + n}};
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Chromium takes minutes over this document, so it runs once, within a
  // time limit in seconds (the first argument).
  int chromiumLimit = argc > 1 ? std::atoi(argv[1]) : 1200;
  // The screenshots take a while to make, so they are kept between runs.
  files::Path cache = files::tempDir() / "pagelark-bench-screenshots";
  if (!files::createDirectories(cache)) return 1;
  for (int i = 0; i < chapterCount; ++i) {
    files::Path shot = cache / ("shot-" + std::to_string(i) + ".png");
    if (!files::exists(shot)) writeScreenshot(shot, unsigned(i));
  }

  files::Path root;
  std::shared_ptr<AppStore> opened = bench::openTemporaryStore(root);
  const AppStore& store = *opened;

  Json chapters = Json::array();
  files::Path reference = root / "reference";
  if (!files::createDirectories(reference / "notities" / "images")) return 1;
  size_t imageBytes = 0;
  for (int i = 0; i < chapterCount; ++i) {
    std::string name = "shot-" + newUUID() + ".png";
    files::Path shot = cache / ("shot-" + std::to_string(i) + ".png");
    if (!files::copyRecursive(shot, store.imagesFolder() / name)) return 1;
    if (!files::copyRecursive(shot, reference / "notities" / "images" / name)) return 1;
    imageBytes += std::filesystem::file_size(shot);
    chapters.push_back(chapterJson(i, name));
  }
  Json payload = {{"title", "Bench-notities"}, {"fileBase", "notities"}, {"chapters", chapters}};
  auto parsed = AppStore::exportChapters(payload);
  if (!parsed) return 1;
  if (!files::writeFile(reference / "notities" / "notes.md", AppStore::markdown(payload, *parsed))) return 1;
  std::printf("document: %d chapters, %d screenshots of %dx%d, %.1f MB of images\n", chapterCount, chapterCount,
              width, height, imageBytes / 1e6);

  // Markdown zip.
  files::Path ourZip = root / "export.zip";
  files::Path theirZip = root / "reference.zip";
  double ours = bench::medianMs(3, [&] {
    files::removeAllQuietly(ourZip);
    if (!store.exportMarkdown(payload, ourZip)) std::abort();
  });
  double theirs = bench::medianMs(3, [&] {
    files::removeAllQuietly(theirZip);
    run({"/usr/bin/zip", "-r", "-q", theirZip.string(), "notities"}, reference);
  });
  bench::report("Markdown zip export", ours, "zip -r -q", theirs, 1.15);

  // PDF.
  files::Path ourPDF = root / "export.pdf";
  auto lookup = [&](std::string_view name) { return store.imageURL(name); };
  ours = bench::medianMs(3, [&] {
    auto pdf = PDFMaker::make("Bench-notities", *parsed, lookup);
    if (!pdf || !files::writeFile(ourPDF, *pdf)) std::abort();
  });
  files::Path html = root / "clipboard.html";
  if (!files::writeFile(html, ClipboardMaker::document(payload, *parsed, store))) return 1;
  files::Path theirPDF = root / "chromium.pdf";
  bool finished = true;
  theirs = bench::medianMs(1, [&] {
    files::Path profile = root / ("chromium-" + newUUID());
    if (!files::createDirectories(profile)) std::abort();
    finished = run({"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--no-first-run", "--user-data-dir=" + profile.string(),
         "--print-to-pdf=" + theirPDF.string(), "file://" + html.string()},
        root, chromiumLimit);
  });
  if (!finished) {
    std::printf("chromium did not finish within %d s: the ratio below is an upper bound\n", chromiumLimit);
  }
  bench::report("PDF export", ours, "chromium --print-to-pdf", theirs, 0.5);
  std::printf("PDF size: ours %.1f MB, chromium %.1f MB (clipboard HTML %.1f MB)\n",
              std::filesystem::file_size(ourPDF) / 1e6,
              finished ? std::filesystem::file_size(theirPDF) / 1e6 : 0.0,
              std::filesystem::file_size(html) / 1e6);
  files::removeAllQuietly(root);
  return 0;
}
