#include "base/outside_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "base/texts.h"
#include "test_support.h"

namespace pagelark {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeText;

// Makes a sparse file of `size` bytes that takes no room on disk.
void sparse(const fs::path& path, std::uintmax_t size) {
  writeText(path, "");
  fs::resize_file(path, size);
}

// A listening socket bound at `path`; closed at the end of the test.
class SocketFile {
 public:
  explicit SocketFile(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~SocketFile() { ::close(fd_); }

 private:
  int fd_;
};

// Every kind of entry that is not a plain file of its own is refused at
// once, without blocking and without reading; the error tells which.
TEST(OutsideFile, RefusesEverythingButARegularFileOfItsOwn) {
  TempDir dir;
  writeText(dir / "real.png", "bytes");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "fifo", dir / "to-fifo.png");
  fs::create_symlink("/dev/zero", dir / "to-zero.png");
  fs::create_symlink(dir / "real.png", dir / "to-real.png");
  fs::create_directory(dir / "folder.png");
  SocketFile socket(dir / "socket.png");
  sparse(dir / "huge.png", std::uintmax_t(1) << 40);
  sparse(dir / "two-gb.png", std::uintmax_t(2) << 30);

  struct Case {
    const char* name;
    int error;
  };
  const Case cases[] = {
      {"fifo", EINVAL},        {"to-fifo.png", ELOOP},  {"to-zero.png", ELOOP}, {"to-real.png", ELOOP},
      {"folder.png", EISDIR},  {"socket.png", ENXIO},   {"huge.png", EFBIG},    {"two-gb.png", EFBIG},
      {"missing.png", ENOENT}, {"../real.png", EINVAL}, {"", EINVAL},           {"..", EINVAL},
  };
  auto start = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<files::FileBytes> read = files::readRegular(dir.path(), c.name, files::maxImageBytes);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code(), c.error) << read.error().description();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

  Result<files::FileBytes> real = files::readRegular(dir / "real.png", files::maxImageBytes);
  ASSERT_TRUE(real.ok());
  EXPECT_EQ(real->bytes, "bytes");
}

// The cap is the most that is read: a file of exactly the cap is whole, one
// byte more is refused.
TEST(OutsideFile, ReadsAtMostTheCap) {
  TempDir dir;
  writeText(dir / "at-cap", std::string(100, 'x'));
  writeText(dir / "over-cap", std::string(101, 'x'));
  writeText(dir / "empty", "");
  Result<files::FileBytes> atCap = files::readRegular(dir / "at-cap", 100);
  ASSERT_TRUE(atCap.ok());
  EXPECT_EQ(atCap->bytes.size(), 100u);
  Result<files::FileBytes> overCap = files::readRegular(dir / "over-cap", 100);
  ASSERT_FALSE(overCap.ok());
  EXPECT_EQ(overCap.error().code(), EFBIG);
  Result<files::FileBytes> empty = files::readRegular(dir / "empty", 100);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->bytes.empty());
}

// The status is the descriptor's, that is of exactly what was read.
TEST(OutsideFile, StatusIsThatOfTheFileRead) {
  TempDir dir;
  writeText(dir / "shot.png", "12345");
  struct stat byPath {};
  ASSERT_EQ(::stat((dir / "shot.png").c_str(), &byPath), 0);
  Result<files::FileBytes> read = files::readRegular(dir / "shot.png", 1000);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->status.st_ino, byPath.st_ino);
  EXPECT_EQ(read->status.st_dev, byPath.st_dev);
  EXPECT_EQ(read->status.st_size, 5);
  Result<files::OpenFile> open = files::openRegular(dir.path(), "shot.png");
  ASSERT_TRUE(open.ok());
  EXPECT_EQ(open->status().st_ino, byPath.st_ino);
  EXPECT_GE(open->descriptor(), 0);
}

// A file rewritten in place while it is read (a screenshot tool still
// writing, a user saving over it) gives either bytes that all belong to
// the status returned with them, or the file-changed error; never the
// bytes of one moment with the status of another.
TEST(OutsideFile, AFileRewrittenDuringTheReadNeverMixesTwoMoments) {
  TempDir dir;
  const fs::path path = dir / "shot.png";
  writeText(path, std::string(300'000, 'a'));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const std::string versions[] = {std::string(100'000, 'b'), std::string(400'000, 'c'), std::string(300'000, 'a')};
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (std::size_t i = 0; !stop; ++i) {
      const std::string& next = versions[i % 3];
      ASSERT_EQ(::ftruncate(fd, off_t(next.size())), 0);
      ASSERT_EQ(::pwrite(fd, next.data(), next.size(), 0), ssize_t(next.size()));
    }
    ::close(fd);
  });
  for (int i = 0; i < 300; ++i) {
    Result<files::FileBytes> read = files::readRegular(path, 1'000'000);
    if (read.ok()) {
      EXPECT_EQ(read->bytes.size(), std::size_t(read->status.st_size));
    } else {
      EXPECT_EQ(read.error().description(), texts::fileChanged);
    }
  }
  stop = true;
  writer.join();
}

// Scratch folders are private and never reuse what is there.
TEST(OutsideFile, ScratchFoldersArePrivate) {
  TempDir dir;
  Result<fs::path> folder = files::makeScratchFolder(dir.path(), "pagelark-");
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(folder->filename().string().size(), std::string("pagelark-").size() + 36);
  EXPECT_EQ(fs::status(*folder).permissions(), fs::perms::owner_all);
  ASSERT_TRUE(files::writeFileAtomic(*folder / "doc.json", "{}").ok());
  EXPECT_EQ(fs::status(*folder / "doc.json").permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
  EXPECT_FALSE(files::makeScratchFolder(dir / "missing", "pagelark-").ok());
}

}  // namespace
}  // namespace pagelark
