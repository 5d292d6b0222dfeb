/*
 * Gives speech tests a SpeechService whose folders lie under one temporary folder, and turns its
 * callbacks into plain return values. A test may adjust options(), builds the service with
 * makeService, then calls status, download or transcribe. Each of these starts the work and runs
 * the GLib loop on the test's thread until the answer comes or 30 seconds pass. Progress reports
 * gather in one list, which a new service does not clear.
 */
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "os/glib_event_loop.h"
#include "speech/speech_service.h"
#include "test_support.h"

namespace pagelark::testing {

inline std::string sha256Hex(const std::string& bytes) {
  // The caller owns the string GLib returns, so it is copied before it is freed.
  gchar* hex =
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text = hex;
  g_free(hex);
  return text;
}

// Writes an executable shell script.
inline void writeTool(const std::filesystem::path& path, const std::string& body) {
  writeText(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// Names in `folder` that start with `prefix`.
inline std::vector<std::string> entriesWithPrefix(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

// A SpeechService on the GLib loop with its own root, legacy folder,
// temporary folder and a tiny model whose facts the test knows.
class SpeechFixture : public ::testing::Test {
 protected:
  const std::string modelBytes = "a tiny stand-in for the speech model\n";

  SpeechService::Options options() {
    SpeechService::Options o;
    o.root = dir / "root";
    o.legacyModelFolder = dir / "legacy" / "Pagelark" / "models";
    o.toolPaths = {dir / "bin" / "whisper-cli"};
    o.model = SpeechModel{"", std::int64_t(modelBytes.size()), sha256Hex(modelBytes)};
    o.tempDir = dir / "tmp";
    // Creates just the temporary folder; the other paths are only named, so a test starts without
    // a model or tool.
    std::filesystem::create_directories(o.tempDir);
    return o;
  }

  void makeService(SpeechService::Options o) {
    service = std::make_unique<SpeechService>(loop, std::move(o), [this](double f) { progress.push_back(f); });
  }
  void makeService() { makeService(options()); }

  std::filesystem::path primary() { return dir / "root" / "models" / std::string(SpeechModel::fileName); }
  std::filesystem::path legacy() { return dir / "legacy" / "Pagelark" / "models" / std::string(SpeechModel::fileName); }
  std::filesystem::path tool() { return dir / "bin" / "whisper-cli"; }
  std::filesystem::path tmp() { return dir / "tmp"; }

  // Steps the loop without blocking, so `done` is checked after each step, and sleeps a
  // millisecond when nothing was ready. A timeout returns just like success, so callers test their
  // condition again.
  template <class F>
  void pumpUntil(F done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      if (!loop.iterate(false)) g_usleep(1000);
    }
  }

  SpeechService::Status status() {
    std::optional<SpeechService::Status> answer;
    service->status([&](SpeechService::Status s) { answer = s; });
    pumpUntil([&] { return answer.has_value(); });
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(SpeechService::Status{});
  }

  Result<bool> download() {
    std::optional<Result<bool>> answer;
    service->download([&](Result<bool> r) { answer = std::move(r); });
    pumpUntil([&] { return answer.has_value(); });
    EXPECT_TRUE(answer.has_value()) << "download never answered";
    // The fallback is used after a timeout, when the expectation above has already failed; it just
    // gives the caller a value.
    return answer.value_or(Result<bool>(fileError(FileError::unsupported)));
  }

  Result<std::string> transcribe(const std::string& audio) {
    std::optional<Result<std::string>> answer;
    service->transcribe(audio, [&](Result<std::string> r) { answer = std::move(r); });
    pumpUntil([&] { return answer.has_value(); });
    EXPECT_TRUE(answer.has_value()) << "transcribe never answered";
    return answer.value_or(Result<std::string>(fileError(FileError::unsupported)));
  }

  // Members are destroyed in reverse order: the service goes before the progress list and the loop
  // it uses, and the folder goes after them.
  TempDir dir;
  GLibEventLoop loop;
  std::vector<double> progress;
  std::unique_ptr<SpeechService> service;
};

}  // namespace pagelark::testing
