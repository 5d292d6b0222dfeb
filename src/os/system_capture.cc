#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <glib-unix.h>
#include <glib.h>

#include "os/system_capture.h"

#include "base/clock.h"
#include "base/glib_handles.h"
#include "base/outside_file.h"
#include "capture/applescript_lookup.h"
#include "image/image_decode.h"
#include "ports/desktop.h"
#include "ports/event_loop.h"

namespace pagelark {
namespace {

// inotify on one folder, read on GLib's default main context (the one the
// app's loop runs). Each batch of events gives one `changed` call: a scan
// looks at the whole folder anyway; the batch's closes after writing and
// moves into the folder are passed on by name.
class InotifyWatch final : public FolderWatch {
 public:
  static std::unique_ptr<FolderWatch> open(const std::filesystem::path& folder,
                                           std::function<void(const FolderChange&)> changed) {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    constexpr uint32_t events = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR;
    if (inotify_add_watch(fd, folder.c_str(), events) < 0) {
      close(fd);
      return nullptr;
    }
    return std::unique_ptr<FolderWatch>(new InotifyWatch(fd, std::move(changed)));
  }

  ~InotifyWatch() override {
    g_source_destroy(source_.get());
    close(fd_);
  }

 private:
  InotifyWatch(int fd, std::function<void(const FolderChange&)> changed) : fd_(fd), changed_(std::move(changed)) {
    source_.reset(g_unix_fd_source_new(fd_, G_IO_IN));
    g_source_set_callback(source_.get(), G_SOURCE_FUNC(&InotifyWatch::readable), this, nullptr);
    g_source_attach(source_.get(), g_main_context_default());
  }

  static gboolean readable(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<InotifyWatch*>(data);
    alignas(inotify_event) char buffer[16 * 1024];
    FolderChange change;
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += ssize_t(sizeof(inotify_event) + event->len);
        if (at > got) break;
        if ((event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) && event->len > 0) {
          change.finished.emplace_back(event->name, strnlen(event->name, event->len));
        }
      }
    }
    // The callback may end this watch; it must not be touched afterwards.
    std::function<void(const FolderChange&)> changed = self->changed_;
    changed(change);
    return G_SOURCE_CONTINUE;
  }

  int fd_;
  std::function<void(const FolderChange&)> changed_;
  glib::Source source_;
};

std::vector<std::string> listNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  closedir(dir);
  return names;
}

double seconds(const statx_timestamp& t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; }

// The birth time where the file system records one. Where it does not, the
// status-change time stands in: for a file that was just made it is the
// moment of its creation, whereas skipping such files would leave capture
// silently dead on those file systems.
std::optional<double> creationTime(const std::filesystem::path& file) {
  struct statx info {};
  if (statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME, &info) != 0) {
    return std::nullopt;
  }
  if (info.stx_mask & STATX_BTIME) return seconds(info.stx_btime);
  if (info.stx_mask & STATX_CTIME) return seconds(info.stx_ctime);
  return std::nullopt;
}

// Only a regular file of its own has a size to settle on: a link (whatever
// it points at), a folder, a FIFO, a socket or a device counts as empty, so
// that the wait drops it without a word.
std::uint64_t fileSize(const std::filesystem::path& file) {
  struct stat info {};
  if (lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return 0;
  return std::uint64_t(info.st_size);
}

}  // namespace

ScreenshotWatcher::Operations systemCaptureOperations(EventLoop& loop, Desktop& desktop,
                                                      std::filesystem::path scriptRunner) {
  ScreenshotWatcher::Operations ops;
  ops.listNames = listNames;
  ops.creationTime = creationTime;
  ops.fileSize = fileSize;
  ops.holdsWholeImage = [&loop](const std::filesystem::path& file, std::function<void(bool)> done) {
    loop.background<bool>(
        [file] {
          Result<files::FileBytes> read = files::readRegular(file, files::maxImageBytes);
          return read && image::isComplete(read->bytes);
        },
        std::move(done));
  };
  ops.now = nowSeconds;
  ops.frontmostApplication = [&desktop] { return desktop.frontmostApplication(); };
  ops.frontmostProcess = [&desktop] { return desktop.frontmostProcess(); };
  ops.lookUpPage = [&loop, scriptRunner](ScreenshotWatcher::PageQuestion question, ScreenshotWatcher::LookupDone done) {
    applescript::lookUpOnWorker(loop, scriptRunner, std::move(question.applicationId), std::move(done));
  };
  ops.sleep = [&loop](std::chrono::milliseconds delay, std::function<void()> wake) {
    loop.postDelayed(delay, std::move(wake));
  };
  ops.watchFolder = InotifyWatch::open;
  return ops;
}

ScreenshotWatcher::Operations linuxCaptureOperations(EventLoop& loop, Desktop& desktop, linuxpage::Options options,
                                                     std::function<bool()> useAccessibility) {
  ScreenshotWatcher::Operations ops = systemCaptureOperations(loop, desktop, {});
  ops.lookUpPage = linuxpage::pageLookup(loop, std::move(options), std::move(useAccessibility));
  return ops;
}

}  // namespace pagelark
