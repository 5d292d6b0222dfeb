// Saves of a 1,000-chapter document, from the message text the bridge
// receives to the answer, against writing, fsyncing and renaming the same
// bytes directly: a one-chapter change through "doc:saveChapters" (what the
// page sends while the user types), and the whole document through
// "doc:save" (what it sends for a short document or after a failure).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "app/native_app.h"
#include "base/files.h"
#include "base/json.h"
#include "base/uuid.h"
#include "bench_util.h"
#include "os/glib_event_loop.h"
#include "shell/headless/headless_desktop.h"

using namespace pagelark;

namespace {

Json bigDocument() {
  Json chapters = Json::array();
  for (int i = 0; i < 1000; ++i) {
    std::string text = "Hoofdstuk " + std::to_string(i) + ": " + std::string(900, 'x');
    chapters.push_back({{"id", std::to_string(i)},
                        {"html", "<p>" + text + "</p>"},
                        {"md", text},
                        {"image", "shot-" + newUUID() + ".png"},
                        {"url", "https://example.com/page/" + std::to_string(i)},
                        {"pageTitle", "Pagina " + std::to_string(i)}});
  }
  return {{"created", 1765918334123.4567}, {"chapters", chapters}};
}

void writeDirect(const files::Path& folder, const std::string& bytes) {
  files::Path temp = folder / "direct.tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::fsync(fd) != 0) std::abort();
  ::close(fd);
  if (::rename(temp.c_str(), (folder / "direct.json").c_str()) != 0) std::abort();
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(dir);
  ::close(dir);
}

}  // namespace

int main() {
  files::Path root;
  std::shared_ptr<AppStore> store = bench::openTemporaryStore(root);
  std::FILE* null = std::fopen("/dev/null", "w");
  JsonLineWriter out(null);
  HeadlessDesktop desktop(out);
  GLibEventLoop loop;
  NativeApp app(loop, desktop, store, {});

  Json document = bigDocument();
  std::string bytes = encodeDocument(*documentFromJson(document));
  std::printf("document: %zu chapters, %.2f MB\n", document["chapters"].size(), bytes.size() / 1e6);

  // The message as the bridge hands it over: text, parsed here as there.
  auto send = [&](const std::string& message) {
    bool done = false;
    std::optional<Json> body = parseJson(message);
    if (!body) std::abort();
    app.receive(std::move(*body), Reply([&](const Json* result, const std::string* error) {
                  if (!result) {
                    std::fprintf(stderr, "save failed: %s\n", error->c_str());
                    std::abort();
                  }
                  done = true;
                }));
    while (!done) loop.iterate(true);
  };
  // The page sends the title with every save; it is written only when it changes.
  const std::string whole = Json{{"method", "doc:save"}, {"args", Json::array({document, "Benchmark"})}}.dump();
  send(whole);  // warm up, and the document the changes apply to
  Json order = Json::array();
  for (const Json& chapter : document["chapters"]) order.push_back(chapter["id"]);
  // A word more in chapter 500 each time, so every save writes a change.
  // The messages are made first: what is measured starts, as in the app,
  // with the text the page sent.
  constexpr int rounds = 31;
  std::vector<std::string> changes;
  for (int typed = 1; typed <= rounds + 1; ++typed) {
    Json chapter = document["chapters"][500];
    std::string more = chapter["md"].get<std::string>() + " woord" + std::to_string(typed);
    chapter["md"] = more;
    chapter["html"] = "<p>" + more + "</p>";
    Json change = {{"created", document["created"]}, {"order", order}, {"chapters", Json::array({chapter})}};
    changes.push_back(Json{{"method", "doc:saveChapters"}, {"args", Json::array({change, "Benchmark"})}}.dump());
  }
  size_t next = 0;
  auto oneChapter = [&] { send(changes.at(next++)); };
  oneChapter();
  std::vector<double> medians = bench::interleavedMedianMs(
      rounds, {oneChapter, [&] { send(whole); }, [&] { writeDirect(store->currentFolder(), bytes); }});
  double chapters = medians[0], full = medians[1], theirs = medians[2];
  bench::report("one-chapter save (doc:saveChapters)", chapters, "write+fsync+rename", theirs, 1.5);
  std::printf("%-34s %9.2f ms   (the whole document through doc:save, for comparison: ratio %.2f)\n",
              "doc:save of the whole document", full, full / theirs);
  files::removeAllQuietly(root);
  return 0;
}
