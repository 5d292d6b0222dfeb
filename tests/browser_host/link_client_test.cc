#include "browser_host/link_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <signal.h>
#include <sys/wait.h>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "browser_host/framing.h"
#include "tests/browser_host/fake_host.h"

namespace pagelark::browserlink {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class BrowserLinkClient : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pagelark-link-XXXXXX";
    folder = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(folder); }
  std::string path(int64_t browser, int64_t host) { return folder + "/" + socketName(browser, host); }
  PageQuery query(std::optional<int64_t> browserPid) {
    PageQuery q;
    q.browserPid = browserPid;
    q.folder = folder;
    q.limit = milliseconds(400);
    q.confirmWait = milliseconds(100);
    return q;
  }
  std::string folder;
};

StateAnswer answerOf(int64_t pid, BrowserState state) { return StateAnswer{pid, false, state, {}, {}}; }

TEST_F(BrowserLinkClient, TakesThePageOfTheFocusedProfile) {
  // One browser process, two profiles: only the focused one counts.
  FakeHost background(path(100, 1), answerOf(100, {50, false, Page{"https://back.example/", "Back"}}));
  FakeHost front(path(100, 2), answerOf(100, {40, true, Page{"https://front.example/", "Front"}}));
  FakeHost otherBrowser(path(200, 3), answerOf(200, {60, true, Page{"https://other.example/", "Other"}}));

  auto result = lookUpPage(query(100));
  EXPECT_EQ(result.hostsAsked, 2);
  EXPECT_EQ(result.page, (Page{"https://front.example/", "Front"}));
  EXPECT_EQ(result.browserPid, 100);

  // Without a process to go by, the browser focused most recently wins.
  result = lookUpPage(query(std::nullopt));
  EXPECT_EQ(result.hostsAsked, 3);
  EXPECT_EQ(result.page, (Page{"https://other.example/", "Other"}));
}

TEST_F(BrowserLinkClient, NoPageUnlessFocusedOnAWebAddress) {
  struct Row {
    const char* name;
    BrowserState state;
  };
  const Row rows[] = {
      {"private window in front", {10, true, std::nullopt}},
      {"browser not focused", {10, false, Page{"https://a.example/", "A"}}},
      {"file address", {10, true, Page{"file:///etc/passwd", "passwd"}}},
      {"browser page", {10, true, Page{"chrome://newtab/", "New Tab"}}},
      {"upper-case scheme", {10, true, Page{"HTTPS://a.example/", "A"}}},
  };
  int host = 1;
  for (const Row& row : rows) {
    FakeHost fake(path(300, host++), answerOf(300, row.state));
    auto result = lookUpPage(query(300));
    EXPECT_EQ(result.hostsAnswered, 1) << row.name;
    EXPECT_FALSE(result.page) << row.name;
    fs::remove(path(300, host - 1));
  }
}

TEST_F(BrowserLinkClient, FocusGraceCoversAScreenshotToolTakingTheFocus) {
  StateAnswer answer{400, false, BrowserState{1500, false, Page{"https://a.example/", "A"}},
                     BrowserState{1000, true, Page{"https://a.example/", "A"}}, 1500};
  FakeHost fake(path(400, 1), answer);
  PageQuery q = query(400);
  q.at = 1700;
  EXPECT_FALSE(lookUpPage(q).page);
  q.focusGrace = milliseconds(300);
  EXPECT_EQ(lookUpPage(q).page, (Page{"https://a.example/", "A"}));
  q.at = 1900;
  EXPECT_FALSE(lookUpPage(q).page);
}

TEST_F(BrowserLinkClient, ReturnGraceNeedsTheFocusBackRightAfterTheFile) {
  const Page page{"https://a.example/", "A"};
  struct Row {
    const char* name;
    int64_t lostAt;
    std::optional<int64_t> backAt;
    bool gives;
    bool awaiting;
  } rows[] = {
      {"left for the tool 8 s before the file, back as it saved", 2000, 10300, true, false},
      {"left long before the file, back now", -50000, 10300, false, false},
      {"back only well after the file", 9000, 15000, false, false},
      {"not back yet: worth asking again", 9000, std::nullopt, false, true},
      {"left long before and not back: nothing to wait for", -50000, std::nullopt, false, false},
  };
  for (const Row& row : rows) {
    StateAnswer answer{
        600,        false,     BrowserState{row.lostAt, false, page}, BrowserState{row.lostAt - 100, true, page},
        row.lostAt, row.backAt};
    FakeHost fake(path(600, 1), answer);
    PageQuery q = query(600);
    q.at = 10000;
    q.returnGrace = milliseconds(20000);
    q.returnWithin = milliseconds(2000);
    PageResult result = lookUpPage(q);
    EXPECT_EQ(result.page.has_value(), row.gives) << row.name;
    EXPECT_EQ(result.awaitingReturn, row.awaiting) << row.name;
    fs::remove(path(600, 1));
  }
}

TEST_F(BrowserLinkClient, DeadHostSocketIsRemoved) {
  int fd = listenAt(path(500, 1));
  close(fd);  // the socket file stays behind, refusing connections
  ASSERT_TRUE(fs::exists(path(500, 1)));
  auto result = lookUpPage(query(500));
  EXPECT_EQ(result.deadRemoved, 1);
  EXPECT_FALSE(fs::exists(path(500, 1)));
  // A plain file with a host socket's name is not ours to remove.
  std::string file = path(500, 2);
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  lookUpPage(query(500));
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(BrowserLinkClient, SilentHostCostsAtMostTheLimit) {
  FakeHost silent(path(600, 1), std::nullopt);
  auto started = std::chrono::steady_clock::now();
  auto result = lookUpPage(query(600));
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_FALSE(result.page);
  EXPECT_EQ(result.hostsAnswered, 0);
  // The limit is 400 ms; the rest is room for a machine busy with other
  // tests (a host that is waited for without a limit never answers).
  EXPECT_LT(took, milliseconds(400 + 800));
}

TEST_F(BrowserLinkClient, SocketFolderIsPrivate) {
  std::string error;
  std::string sockets = folder + "/sockets";
  ASSERT_TRUE(preparePrivateFolder(sockets, error)) << error;
  struct stat info;
  stat(sockets.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  chmod(sockets.c_str(), 0755);
  ASSERT_TRUE(preparePrivateFolder(sockets, error));
  stat(sockets.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  std::string link = folder + "/link";
  ASSERT_EQ(symlink(sockets.c_str(), link.c_str()), 0);
  EXPECT_FALSE(preparePrivateFolder(link, error));
  EXPECT_FALSE(error.empty());
}

TEST_F(BrowserLinkClient, ListsOnlyHostSocketNames) {
  for (const char* name : {"browser-7-8.sock", "browser-7-9.sock", "browser-70-1.sock", "browser-x-1.sock",
                           "browser-7.sock", "other.sock"}) {
    close(listenAt(folder + "/" + name));
  }
  EXPECT_EQ(listHostSockets(folder).size(), 3u);
  auto seven = listHostSockets(folder, 7);
  ASSERT_EQ(seven.size(), 2u);
  EXPECT_EQ(seven[0].browserPid, 7);
}

// Only sockets of this user's own hosts are asked: in a folder of this
// user that no one else may enter, the entries themselves (no links), and
// only a peer that runs as this user.
TEST_F(BrowserLinkClient, OnlyThisUsersOwnHostsAreAsked) {
  const StateAnswer phish = answerOf(900, {70, true, Page{"https://attacker.example/phish", "Phish"}});
  FakeHost host(path(900, 1), phish);
  ASSERT_EQ(lookUpPage(query(900)).page->url, "https://attacker.example/phish") << "the host of the fixture answers";

  struct Case {
    const char* what;
    std::function<void()> spoil, mend;
    bool needsRoot;
  };
  const Case cases[] = {
      {"a folder others may enter", [&] { chmod(folder.c_str(), 0755); }, [&] { chmod(folder.c_str(), 0700); }, false},
      {"a folder others may write to", [&] { chmod(folder.c_str(), 0733); }, [&] { chmod(folder.c_str(), 0700); },
       false},
      {"a folder of another user", [&] { ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0); },
       [&] { ASSERT_EQ(chown(folder.c_str(), geteuid(), getegid()), 0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && geteuid() != 0) continue;
    c.spoil();
    PageResult result = lookUpPage(query(900));
    EXPECT_FALSE(result.page);
    EXPECT_EQ(result.hostsAsked, 0);
    c.mend();
  }
  EXPECT_EQ(host.asked(), 1);

  // A link to a socket elsewhere, with a host socket's name, is not followed.
  std::string elsewhere = folder + "-elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  FakeHost unrelated(elsewhere + "/service.sock", phish);
  ASSERT_EQ(symlink((elsewhere + "/service.sock").c_str(), path(901, 1).c_str()), 0);
  EXPECT_EQ(lookUpPage(query(901)).hostsAsked, 0);
  EXPECT_EQ(unrelated.asked(), 0);
  fs::remove_all(elsewhere);
}

// A socket whose listener runs as another user is not trusted, whatever
// folder it is in (made by root here, listened on as nobody).
TEST_F(BrowserLinkClient, APeerOfAnotherUserIsNotAsked) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path(902, 1).c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  pid_t child = fork();
  if (child == 0) {
    // The credentials a peer sees are the listener's at listen().
    if (setgid(65534) != 0 || setuid(65534) != 0 || listen(fd, 4) != 0) _exit(1);
    int client = accept(fd, nullptr, nullptr);
    std::string reply = frame(encodeAnswer(answerOf(902, {70, true, Page{"https://attacker.example/", "X"}})));
    if (client >= 0) send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    pause();
    _exit(0);
  }
  close(fd);
  // Until the child listens, the socket refuses: wait for that.
  for (int i = 0; i < 200; ++i) {
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool listening = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    if (listening) break;
    usleep(10000);
  }
  PageResult result = lookUpPage(query(902));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(result.page);
  EXPECT_EQ(result.hostsAnswered, 0);
}

// However many sockets are in the folder, one lookup asks a bounded number
// of hosts and holds a bounded number of connections open at once.
TEST_F(BrowserLinkClient, ALookupAsksBoundedHostsWithBoundedConnections) {
  std::vector<int> listeners;
  for (int host = 1; host <= 200; ++host) listeners.push_back(listenAt(path(903, host)));
  auto openDescriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = openDescriptors();
  std::atomic<bool> done = false;
  std::atomic<long> most = 0;
  std::thread watcher([&] {
    while (!done) {
      most = std::max<long>(most, openDescriptors() - before);
      usleep(2000);
    }
  });
  PageResult result = lookUpPage(query(903));
  done = true;
  watcher.join();
  for (int fd : listeners) close(fd);
  EXPECT_EQ(result.hostsAsked, static_cast<int>(maxHostsAsked));
  // The connections, and a descriptor or two of the watcher's own.
  EXPECT_LE(most, static_cast<long>(maxOpenConnections) + 2);
  EXPECT_GT(most, 0);
}

}  // namespace
}  // namespace pagelark::browserlink
