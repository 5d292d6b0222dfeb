#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Xlib defines macros (None, Status, ...) that clash with GoogleTest, so
// it comes last.
#include <gtest/gtest.h>

#include "os/x11_frontmost.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pagelark::testing {
namespace {

// A private X server for these tests. They set _NET_ACTIVE_WINDOW and move
// the keyboard focus as a window manager would, which on a display shared
// with other tests would take the focus from their windows.
class PrivateDisplay {
 public:
  PrivateDisplay() {
    int ready[2];
    if (pipe(ready) != 0) return;
    std::string fd = std::to_string(ready[1]);
    // Without -noreset the server starts over when a test closes the last
    // connection, and the next test's connection can be refused meanwhile.
    const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen",  "0",
                          "640x480x24", "-nolisten",  "tcp",      "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    bool started = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    if (!started) pid_ = 0;
    // Xvfb writes its display number once it accepts clients; end of file
    // means it did not start.
    std::string number;
    char c = 0;
    while (started && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~PrivateDisplay() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // Empty when no X server could be started.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = 0;
  std::string name_;
};

// Windows on a private display, made active by setting _NET_ACTIVE_WINDOW
// on the root window as a window manager would.
class X11Frontmost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new PrivateDisplay; }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    if (server->name().empty()) {
      // The CI machine has Xvfb from the install step: there its absence fails.
      if (const char* ci = std::getenv("CI"); ci && std::string_view(ci) == "true") {
        FAIL() << "no X server (Xvfb) could be started on CI";
      }
      GTEST_SKIP() << "no X server (Xvfb) could be started";
    }
    name = server->name().c_str();
    display = XOpenDisplay(name);
    ASSERT_NE(display, nullptr) << name;
    root = DefaultRootWindow(display);
    active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  }
  void TearDown() override {
    if (!display) return;
    XDeleteProperty(display, root, active);
    for (Window w : windows) XDestroyWindow(display, w);
    XCloseDisplay(display);
  }

  Window window(const char* resClass, const char* gtkId) {
    Window w = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    windows.push_back(w);
    if (resClass) {
      XClassHint hint{const_cast<char*>("instance"), const_cast<char*>(resClass)};
      XSetClassHint(display, w, &hint);
    }
    if (gtkId) {
      XChangeProperty(display, w, XInternAtom(display, "_GTK_APPLICATION_ID", False),
                      XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(gtkId), int(strlen(gtkId)));
    }
    XSync(display, False);
    return w;
  }

  void activate(Window w) {
    unsigned long id = w;
    XChangeProperty(display, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&id), 1);
    XSync(display, False);
  }

  static PrivateDisplay* server;
  const char* name = nullptr;
  Display* display = nullptr;
  Window root = 0;
  Atom active = 0;
  std::vector<Window> windows;
};

PrivateDisplay* X11Frontmost::server = nullptr;

TEST_F(X11Frontmost, ActiveWindowNamesItsApplication) {
  Window gtkApp = window("Gnome-text-editor", "org.gnome.TextEditor");
  Window classOnly = window("Google-chrome", nullptr);
  Window bare = window(nullptr, nullptr);
  Window gone = window("Gone", "org.example.Gone");
  XDestroyWindow(display, gone);
  windows.pop_back();
  XSync(display, False);

  struct Case {
    const char* what;
    std::optional<Window> active;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {"application id first", gtkApp, "org.gnome.TextEditor"},
      {"else the class", classOnly, "Google-chrome"},
      {"neither", bare, std::nullopt},
      {"window that is gone", gone, std::nullopt},
      {"no active window", Window(0), std::nullopt},
      {"no property", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.active) {
      activate(*c.active);
    } else {
      XDeleteProperty(display, root, active);
      XSync(display, False);
    }
    EXPECT_EQ(x11::frontmostApplication(display), c.id);
    EXPECT_EQ(x11::frontmostApplicationOn(name), c.id);
  }
}

TEST_F(X11Frontmost, ProcessOfTheActiveWindowElseOfTheFocusedOne) {
  auto withPid = [&](Window w, unsigned long pid) {
    XChangeProperty(display, w, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XSync(display, False);
    return w;
  };
  Window browser = withPid(window("Chromium", nullptr), 4242);
  Window bare = window(nullptr, nullptr);
  // A toolkit's focus often rests on a child of the top-level window.
  Window child = XCreateSimpleWindow(display, browser, 0, 0, 5, 5, 0, 0, 0);
  XMapWindow(display, browser);
  XMapWindow(display, bare);
  XMapWindow(display, child);
  XSync(display, False);

  activate(browser);
  EXPECT_EQ(x11::frontmostProcess(display), 4242);
  activate(bare);
  EXPECT_EQ(x11::frontmostProcess(display), std::nullopt) << "the active window decides, even without a pid";

  // No window manager: the keyboard focus and its ancestors tell.
  XDeleteProperty(display, root, active);
  XSetInputFocus(display, child, RevertToParent, CurrentTime);
  XSync(display, False);
  EXPECT_EQ(x11::frontmostProcess(display), 4242);
  EXPECT_EQ(x11::frontmostProcessOn(name), 4242);
  XSetInputFocus(display, bare, RevertToParent, CurrentTime);
  XSync(display, False);
  EXPECT_EQ(x11::frontmostProcess(display), std::nullopt);
  EXPECT_EQ(x11::frontmostProcess(nullptr), std::nullopt);
}

TEST(X11FrontmostWithoutDisplay, NoDisplayNoAnswer) {
  EXPECT_EQ(x11::frontmostApplication(nullptr), std::nullopt);
  EXPECT_EQ(x11::frontmostApplicationOn(":4711"), std::nullopt);
}

}  // namespace
}  // namespace pagelark::testing
