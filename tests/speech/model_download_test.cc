/*
 * Runs model downloads against an HTTP server inside the test process and checks the outcome, the
 * progress reports and the files left behind. The server answers on its own threads while the
 * test's thread pumps the service's event loop, so the two sides share atomics and a gate that
 * holds a response half-way. A test adds its route, builds a service whose model points at it, and
 * starts the download. Size and digest come from one generated body, so a route that serves
 * anything else has to fail.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <curl/curl.h>
#include <httplib.h>

#include "base/texts.h"
#include "speech_fixture.h"

namespace pagelark::testing {
namespace {

// A real HTTP server on 127.0.0.1 for the duration of one test.
class LocalServer {
 public:
  // Binding comes first, on this thread, so the port is known before any url() is made. The wait
  // ensures the server is running before a test sends a request or the destructor stops it.
  LocalServer() {
    port_ = server.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The gate opens first: a handler still blocked in waitForGate would keep the server from
  // finishing, and join would then wait forever.
  ~LocalServer() {
    open();
    server.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Lets held responses go on.
  void open() {
    std::lock_guard lock(mutex_);
    gateOpen_ = true;
    changed_.notify_all();
  }
  void waitForGate() {
    // The flag is read under the mutex, so an open() that came before the wait is not missed.
    // Nothing closes the gate again, and later calls pass straight through.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return gateOpen_; });
  }

  httplib::Server server;
  // Atomic because handlers write them on server threads while the test reads them on its own.
  // What is counted, and when halfSent is set, is up to each test's handler.
  std::atomic<int> requests{0};
  std::atomic<bool> halfSent{false};

 private:
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool gateOpen_ = false;
};

class ModelDownload : public SpeechFixture {
 protected:
  void SetUp() override {
    // The transfer honours the usual proxy variables; the local server must
    // be reached directly.
    ::setenv("no_proxy", "127.0.0.1", 1);
    // Large enough to arrive in many pieces, so progress is reported more
    // than once.
    for (int i = 0; body.size() < (2u << 20); ++i) body += "block " + std::to_string(i) + "\n";
    // set_content sends a Content-Length, which is what lets the service work out a fraction while
    // bytes arrive.
    server.server.Get("/model", [this](const httplib::Request&, httplib::Response& res) {
      ++server.requests;
      res.set_content(body, "application/octet-stream");
    });
  }

  // Points the model at `path` but keeps the size and digest of `body`, whatever that path really
  // serves.
  SpeechService::Options serving(const std::string& path) {
    SpeechService::Options o = options();
    o.model = SpeechModel{server.url(path), std::int64_t(body.size()), sha256Hex(body)};
    return o;
  }

  // Looks in the service's temporary folder, where an unfinished download is kept under this
  // prefix.
  void expectNoPartLeft() { EXPECT_EQ(entriesWithPrefix(tmp(), "pagelark-model-"), std::vector<std::string>{}); }

  std::string body;
  // Declared after `body` so that it is destroyed first: its threads are joined before the text
  // their handlers read is gone.
  LocalServer server;
};

TEST_F(ModelDownload, KnownLengthReportsRisingProgressAndInstallsTheVerifiedFile) {
  makeService(serving("/model"));
  Result<bool> outcome = download();
  ASSERT_TRUE(outcome.ok()) << outcome.error().description();
  EXPECT_TRUE(*outcome);
  EXPECT_EQ(readText(primary()), body);
  EXPECT_TRUE(service->verified());
  EXPECT_FALSE(service->downloading());
  expectNoPartLeft();

  // At least three reports, the first strictly between 0 and 1, show that progress came during the
  // transfer and not just at its end.
  ASSERT_GE(progress.size(), 3u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_GT(progress.front(), 0.0);
  EXPECT_LT(progress.front(), 1.0);
  EXPECT_EQ(progress.back(), 1.0);
}

TEST_F(ModelDownload, UnknownLengthReportsOnlyTheFinalFraction) {
  server.server.Get("/chunked", [this](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
      // The body is 2097161 bytes, so this sends 32 pieces of 65536 and a last one of 9, after
      // which done() ends the chunked response. No total length is announced, hence the single
      // report of 1.0.
      size_t piece = std::min<size_t>(64 * 1024, body.size() - offset);
      sink.write(body.data() + offset, piece);
      if (offset + piece == body.size()) sink.done();
      return true;
    });
  });
  makeService(serving("/chunked"));
  Result<bool> outcome = download();
  ASSERT_TRUE(outcome.ok()) << outcome.error().description();
  EXPECT_EQ(progress, std::vector<double>{1.0});
  EXPECT_EQ(readText(primary()), body);
}

TEST_F(ModelDownload, FollowsRedirects) {
  server.server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/model"); });
  makeService(serving("/moved"));
  Result<bool> outcome = download();
  ASSERT_TRUE(outcome.ok()) << outcome.error().description();
  EXPECT_EQ(readText(primary()), body);
  // The /moved handler does not count itself, so this is the one fetch of /model after the
  // redirect.
  EXPECT_EQ(server.requests, 1);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 1.0);
}

// A server that streams without end, or announces more than the model's
// size, is cut off as soon as that shows: nothing fills the disk.
TEST_F(ModelDownload, MoreBytesThanTheModelEndTheTransfer) {
  server.server.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
      // Here the counter stands for pieces of 64 KiB, not requests; the bound at the end of the
      // test relies on that.
      ++server.requests;
      std::string piece(64 * 1024, 'x');
      // write gives false once the client has hung up, which ends this otherwise endless response.
      return sink.write(piece.data(), piece.size());
    });
  });
  // Four bytes past the model's size and sent with a Content-Length, so the excess shows in the
  // headers; /endless announces no length and shows it only through the bytes that arrive.
  std::string longer = body + "more";
  server.server.Get("/longer", [longer](const httplib::Request&, httplib::Response& res) {
    res.set_content(longer, "application/octet-stream");
  });
  for (const char* path : {"/endless", "/longer"}) {
    SCOPED_TRACE(path);
    makeService(serving(path));
    Result<bool> outcome = download();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().domain(), ErrorDomain::transfer);
    EXPECT_EQ(outcome.error().code(), int(CURLE_FILESIZE_EXCEEDED));
    EXPECT_FALSE(std::filesystem::exists(primary()));
    expectNoPartLeft();
  }
  // The endless body was not read much beyond the model's size. The server
  // may still write what the loopback socket's buffers take (the kernel
  // lets them grow to tens of megabytes), but without the cut-off it would
  // stream until the transfer's time limit.
  constexpr int socketBuffers = (36 << 20) / (64 * 1024);
  // With 2097161 bytes of body this is 32 + 576, so fewer than 608 pieces, or 38 MiB.
  EXPECT_LT(server.requests.load(), int(body.size() / (64 * 1024)) + socketBuffers);
}

// Only http and https are spoken, for the address and where it redirects.
TEST_F(ModelDownload, OtherProtocolsAreRefusedAlsoAfterARedirect) {
  server.server.Get("/to-ftp",
                    [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/model"); });
  server.server.Get("/to-file",
                    [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
  // The first two start as http and change protocol in the redirect; the last has a refused
  // protocol from the start.
  for (std::string url : {server.url("/to-ftp"), server.url("/to-file"), std::string("file:///etc/passwd")}) {
    SCOPED_TRACE(url);
    SpeechService::Options o = serving("/model");
    o.model.url = url;
    makeService(o);
    Result<bool> outcome = download();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().domain(), ErrorDomain::transfer);
    EXPECT_EQ(outcome.error().code(), int(CURLE_UNSUPPORTED_PROTOCOL));
    expectNoPartLeft();
  }
}

TEST_F(ModelDownload, AnErrorPageIsACorruptFileAndLeavesNothing) {
  makeService(serving("/missing"));  // httplib answers 404 with a page
  server.server.set_error_handler(
      [](const httplib::Request&, httplib::Response& res) { res.set_content("<html>Not Found</html>", "text/html"); });
  Result<bool> outcome = download();
  ASSERT_FALSE(outcome.ok());
  // A file error and not a transfer error: the 404 page arrives in full, but its 22 bytes cannot
  // match the model's size or digest.
  EXPECT_EQ(outcome.error(), fileError(FileError::corruptFile));
  EXPECT_FALSE(std::filesystem::exists(primary()));
  EXPECT_FALSE(service->downloading());
  EXPECT_FALSE(service->verified());
  expectNoPartLeft();
}

TEST_F(ModelDownload, ReplacesABadFileAtThePrimaryLocation) {
  writeText(primary(), "damaged model");
  makeService(serving("/model"));
  Result<bool> outcome = download();
  ASSERT_TRUE(outcome.ok()) << outcome.error().description();
  EXPECT_EQ(readText(primary()), body);
}

TEST_F(ModelDownload, WritesThePrimaryLocationEvenWhenALegacyFileExists) {
  writeText(legacy(), "damaged legacy model");
  makeService(serving("/model"));
  ASSERT_TRUE(download().ok());
  EXPECT_EQ(readText(primary()), body);
  EXPECT_EQ(readText(legacy()), "damaged legacy model");
  // While just the legacy file existed, model() would have named that one; the new file at the
  // primary location now takes precedence.
  EXPECT_EQ(service->model(), primary());
}

TEST_F(ModelDownload, AVerifiedModelIsNotFetchedAgain) {
  // The right file is in place before the service exists, so the download has to find it by
  // checking, and still reports 1.0 without a request.
  writeText(primary(), body);
  makeService(serving("/model"));
  Result<bool> outcome = download();
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(progress, std::vector<double>{1.0});
  EXPECT_EQ(server.requests, 0);
}

TEST_F(ModelDownload, ASecondDownloadWhileOneRunsIsRefused) {
  server.server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body.size(), "application/octet-stream",
                             [this](size_t offset, size_t length, httplib::DataSink& sink) {
                               // The server calls this again with the offset reached so far. The
                               // first call sends 1048580 bytes and raises halfSent; the next one
                               // starts at `half` and blocks until the test opens the gate.
                               size_t half = body.size() / 2;
                               if (offset < half) {
                                 sink.write(body.data() + offset, half - offset);
                                 server.halfSent = true;
                                 return true;
                               }
                               server.waitForGate();
                               sink.write(body.data() + offset, body.size() - offset);
                               return true;
                             });
  });
  makeService(serving("/slow"));
  std::optional<Result<bool>> first;
  // Started directly, because the fixture's download() would pump until an answer that cannot come
  // while the gate is shut.
  service->download([&](Result<bool> r) { first = std::move(r); });
  pumpUntil([&] { return server.halfSent.load() && service->downloading(); });
  ASSERT_TRUE(service->downloading());
  EXPECT_TRUE(status().downloading);

  Result<bool> second = download();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), fileError(FileError::writeUnknown));
  // The refusal must leave the first transfer alone: still running, and not yet answered.
  EXPECT_FALSE(first.has_value());
  EXPECT_TRUE(service->downloading());

  server.open();
  pumpUntil([&] { return first.has_value(); });
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(first->ok()) << first->error().description();
  EXPECT_EQ(readText(primary()), body);
  EXPECT_FALSE(service->downloading());
}

// A download that cannot reach its server says so in Dutch, with what to
// do; curl's own text ("Could not resolve host: ...") never reaches the
// user.
TEST_F(ModelDownload, NetworkFailuresAreToldInDutch) {
  // A port that was just free: bound but never listened on, then closed.
  int port;
  {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which makes bind pick a free one; getsockname then tells which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    ::close(fd);
  }
  struct Case {
    const char* name;
    std::string url;
    std::string_view description;
  };
  const Case cases[] = {
      {"connection refused", "http://127.0.0.1:" + std::to_string(port) + "/model", texts::downloadConnectionLost},
      // A name that never resolves (RFC 6761), as when offline.
      {"unknown host", "http://pagelark-model.invalid/model", texts::downloadNoNetwork},
  };
  // A proxy would answer for the unknown host itself.
  ::setenv("no_proxy", "127.0.0.1,pagelark-model.invalid", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpeechService::Options o = serving("/model");
    o.model.url = c.url;
    makeService(o);
    Result<bool> outcome = download();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().domain(), ErrorDomain::transfer);
    // Compares the whole description, so any of curl's own wording in it would fail the test.
    EXPECT_EQ(outcome.error().description(), c.description);
    EXPECT_FALSE(service->downloading());
    expectNoPartLeft();
  }
}

TEST_F(ModelDownload, DestroyingTheServiceCancelsTheTransfer) {
  server.server.Get("/stalled", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body.size(), "application/octet-stream",
                             [this](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0) {
                                 // Sends 1000 bytes so that the transfer is truly under way, then
                                 // stalls at the next call. Returning false after the gate opens
                                 // abandons the response.
                                 sink.write(body.data(), 1000);
                                 server.halfSent = true;
                                 return true;
                               }
                               server.waitForGate();
                               return false;
                             });
  });
  makeService(serving("/stalled"));
  bool answered = false;
  service->download([&](Result<bool>) { answered = true; });
  // Waits for the partial file as well as the sent bytes; otherwise the later check that it was
  // removed could pass without it ever having existed.
  pumpUntil([&] { return server.halfSent.load() && !entriesWithPrefix(tmp(), "pagelark-model-").empty(); });
  ASSERT_FALSE(entriesWithPrefix(tmp(), "pagelark-model-").empty());
  service.reset();
  // The worker notices the cancellation while the server still holds the
  // response back, and removes its copy.
  pumpUntil([&] { return entriesWithPrefix(tmp(), "pagelark-model-").empty(); });
  expectNoPartLeft();
  // The pumping above also ran the event loop, so an answer posted by then would have been
  // delivered and seen here.
  EXPECT_FALSE(answered);
  EXPECT_FALSE(std::filesystem::exists(primary()));
}

}  // namespace
}  // namespace pagelark::testing
