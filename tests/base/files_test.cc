/*
 * Exercises the file helpers, mostly on real files in a fresh temporary folder: atomic replacement
 * and two ways it can fail, whole-file reads and the handling of names.
 */
#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "test_support.h"

namespace pagelark {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::TempDir;
using testing::writeText;

TEST(AtomicWrite, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  TempDir dir;
  ASSERT_TRUE(files::writeFileAtomic(dir / "doc.json", "first").ok());
  ASSERT_TRUE(files::writeFileAtomic(dir / "doc.json", "second, longer").ok());
  EXPECT_EQ(readText(dir / "doc.json"), "second, longer");
  // The folder held nothing else, so a second entry could only be a leftover temporary file.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(AtomicWrite, FailedWriteKeepsThePreviousFileAndLeavesNoTemporaryFile) {
  TempDir dir;
  writeText(dir / "doc.json", "old");
  // A file size limit makes the write fail part-way, even for root.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  // Passing RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; when it is ignored,
  // the write fails with EFBIG instead.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit drops, to 8 bytes, so it can be raised again without privileges.
  small.rlim_cur = 8;
  setrlimit(RLIMIT_FSIZE, &small);
  Status status = files::writeFileAtomic(dir / "doc.json", std::string(1000, 'x'));
  // Both settings hold for the whole process, so they are restored before ASSERT_FALSE, which
  // leaves the test on failure.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), posixError(EFBIG));
  EXPECT_EQ(readText(dir / "doc.json"), "old");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(AtomicWrite, MissingFolderFailsWithADutchDescription) {
  TempDir dir;
  Status status = files::writeFileAtomic(dir / "missing/doc.json", "x");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), posixError(ENOENT));
  EXPECT_EQ(status.error().description(), "Het bestand of de map bestaat niet (meer).");
}

TEST(Files, ReadFileReportsMissingFiles) {
  TempDir dir;
  auto bytes = files::readFile(dir / "nothing");
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), posixError(ENOENT));
  // The explicit length 3 keeps the NUL and the b after it.
  writeText(dir / "data", std::string("a\0b", 3));
  EXPECT_EQ(files::readFile(dir / "data").value(), std::string("a\0b", 3));
}

TEST(Files, ExtensionIsTheTextAfterTheLastDot) {
  EXPECT_EQ(files::extensionOf("a.b.PNG"), "PNG");
  EXPECT_EQ(files::extensionOf("png"), "");
  EXPECT_EQ(files::extensionOf("a."), "");
  EXPECT_EQ(files::asciiLower("JPEG-É"), "jpeg-É");
}

}  // namespace
}  // namespace pagelark
