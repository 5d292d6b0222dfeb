#include "shell/headless/headless_desktop.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "image/image_samples.h"
#include "test_support.h"

namespace pagelark {
namespace {

using testing::TempDir;

// The lines written to a temporary file, as JSON.
std::vector<Json> linesOf(std::FILE* file) {
  std::rewind(file);
  std::vector<Json> lines;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, file)) {
    if (std::optional<Json> line = parseJson(buffer)) lines.push_back(*line);
  }
  return lines;
}

// What the desktop answers when asked to put `bytes` on the clipboard; the
// headless desktop answers before it returns.
std::optional<bool> copyImage(HeadlessDesktop& desktop, std::string bytes, const std::filesystem::path& source) {
  std::optional<bool> copied;
  desktop.setClipboardImage(std::move(bytes), source, [&copied](bool answer) { copied = answer; });
  return copied;
}

// The headless desktop's clipboard refuses a file that is not an image.
TEST(HeadlessDesktopImages, ClipboardTakesOnlyFilesThatDecode) {
  TempDir dir;
  testing::writeText(dir / "real.png", testing::makePng());
  testing::writeText(dir / "fake.png", "text");
  std::FILE* sink = std::tmpfile();
  JsonLineWriter out(sink);
  HeadlessDesktop desktop(out);
  EXPECT_EQ(copyImage(desktop, testing::makePng(), dir / "real.png"), true);
  EXPECT_EQ(copyImage(desktop, "text", dir / "fake.png"), false);
  EXPECT_EQ(copyImage(desktop, "", dir / "missing.png"), false);
  EXPECT_EQ(linesOf(sink),
            std::vector<Json>{(Json{{"platform", "clipboard"}, {"image", (dir / "real.png").string()}})});
  std::fclose(sink);
}

// Reading the clipboard answers the image put there last, until text
// replaces it.
TEST(HeadlessDesktopImages, ClipboardReadsBackTheImagePutOnIt) {
  TempDir dir;
  const std::string png = testing::makePng();
  testing::writeText(dir / "real.png", png);
  std::FILE* sink = std::tmpfile();
  JsonLineWriter out(sink);
  HeadlessDesktop desktop(out);
  auto read = [&desktop] {
    std::optional<std::string> answer = std::string("unanswered");
    desktop.readClipboardImage([&answer](std::optional<std::string> bytes) { answer = std::move(bytes); });
    return answer;
  };
  EXPECT_EQ(read(), std::nullopt) << "nothing was put on the clipboard";
  ASSERT_EQ(copyImage(desktop, png, dir / "real.png"), true);
  EXPECT_EQ(read(), png);
  ASSERT_TRUE(desktop.setClipboard("tekst", "<p>tekst</p>").ok());
  EXPECT_EQ(read(), std::nullopt) << "text replaced the image";
  std::fclose(sink);
}

TEST(HeadlessPage, PrintsEachEventAsOneJsonLine) {
  std::FILE* sink = std::tmpfile();
  JsonLineWriter out(sink);
  HeadlessPage page(out);
  std::string awkward = "quote \" newline \n </script> \u2028";
  page.sendEvent("import:error", Json{{"message", awkward}});
  page.sendEvent("speech:progress", 0.5);
  EXPECT_EQ(linesOf(sink), (std::vector<Json>{Json{{"event", "import:error"}, {"payload", {{"message", awkward}}}},
                                              Json{{"event", "speech:progress"}, {"payload", 0.5}}}));
  std::fclose(sink);
}

}  // namespace
}  // namespace pagelark
