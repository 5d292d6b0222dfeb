/*
 * Gives tests a host on a Unix socket that serves one client at a time on its own thread. It reads
 * until a frame is complete, counts the question, then replies and closes, or without an answer
 * holds the connection until destruction.
 */
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "browser_host/framing.h"
#include "browser_host/protocol.h"

namespace pagelark::browserlink {

// The path must not exist yet, or bind fails.
inline int listenAt(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(fd, 4), 0);
  return fd;
}

// A stand-in host on a real socket: it answers each question with a fixed
// answer, or never when `silent`.
class FakeHost {
 public:
  FakeHost(const std::string& path, std::optional<StateAnswer> answer) : fd_(listenAt(path)) {
    thread_ = std::thread([this, answer] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // Waking every 20 ms lets the loop notice stop_ when nobody connects.
        if (poll(&p, 1, 20) <= 0) continue;
        int client = accept(fd_, nullptr, nullptr);
        FrameReader reader;
        char buffer[4096];
        ssize_t got;
        while (!reader.next() && (got = recv(client, buffer, sizeof buffer, 0)) > 0) reader.feed(buffer, got);
        asked_++;
        if (answer) {
          std::string reply = frame(encodeAnswer(*answer));
          // MSG_NOSIGNAL keeps a client that already left from ending the test process with
          // SIGPIPE.
          send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        } else {
          while (!stop_) usleep(10000);
        }
        close(client);
      }
    });
  }
  ~FakeHost() {
    stop_ = true;
    // The thread still uses fd_, so it is joined before the close.
    thread_.join();
    close(fd_);
  }
  int asked() const { return asked_; }

 private:
  int fd_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> asked_ = 0;
  std::thread thread_;
};

}  // namespace pagelark::browserlink
