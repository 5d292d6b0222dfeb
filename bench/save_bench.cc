// "doc:save" of a 1,000-chapter document through the dispatcher, against
// writing, fsyncing and renaming the same bytes directly.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "app/native_app.h"
#include "base/files.h"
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
  // The page sends the title with every save; it is written only when it changes.
  Json body = {{"method", "doc:save"}, {"args", Json::array({document, "Benchmark"})}};
  std::string bytes = encodeDocument(*documentFromJson(document));
  std::printf("document: %zu chapters, %.2f MB\n", document["chapters"].size(), bytes.size() / 1e6);

  auto save = [&] {
    bool done = false;
    app.receive(body, Reply([&](const Json* result, const std::string* error) {
      if (!result) {
        std::fprintf(stderr, "save failed: %s\n", error->c_str());
        std::abort();
      }
      done = true;
    }));
    while (!done) loop.iterate(true);
  };
  save();  // warm up
  double ours = bench::medianMs(21, save);
  double theirs = bench::medianMs(21, [&] { writeDirect(store->currentFolder(), bytes); });
  bench::report("doc:save via dispatcher", ours, "write+fsync+rename", theirs, 1.5);
  files::removeAllQuietly(root);
  return 0;
}
