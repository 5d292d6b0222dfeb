#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/lifetime.h"
#include "ports/event_loop.h"
#include "speech/core_count.h"
#include "speech/speech_model.h"

namespace pagelark {

// Everything local transcription needs besides the audio: the model file
// (found, verified by size and SHA-256, downloaded on request), the
// whisper.cpp tool, and the transcription itself. One per running app; it
// lives on the main loop and every public operation is called there. The
// asynchronous operations answer on the main loop, and never once the
// service is gone.
class SpeechService {
 public:
  using Path = std::filesystem::path;
  using Progress = std::function<void(double)>;

  // What the user chose in the settings.
  struct Choices {
    std::string language = "auto";  // the tool's -l: "auto", "nl" or "en"
    // A tool chosen by the user; it is the only one used, and when it is
    // gone transcription says so instead of taking another.
    std::optional<Path> tool;
  };

  struct Options {
    // The store's root folder; the primary model location lies below it.
    Path root;
    // The folder of the legacy model location; empty when there is none.
    Path legacyModelFolder;
    // The tool locations, tried in order.
    std::vector<Path> toolPaths = standardToolPaths();
    // The user's choices, asked afresh at every use; none means the defaults.
    std::function<Choices()> choices;
    // The tool's thread count.
    int threads = speech::transcriptionThreads();
    SpeechModel model = SpeechModel::standard();
    // How long one run of the tool may take before it is asked to stop.
    std::chrono::milliseconds toolTimeLimit = std::chrono::seconds(600);
    // Where download copies and work folders go; empty means the system
    // temporary folder.
    Path tempDir;
  };

  // The answer to the page's readiness question.
  struct Status {
    bool binary = false;       // a tool was found
    bool model = false;        // the model is present and verified
    bool downloading = false;  // a download is running
    std::optional<Path> tool;  // the tool that would run, when there is one
  };

  // The product's settings for a store rooted at `root`.
  static Options standardOptions(const Path& root);
  // The tool locations for this process's PATH and HOME (speech::toolLocations).
  static std::vector<Path> standardToolPaths();
  // "Pagelark/models" in the per-user data folder.
  static Path standardLegacyModelFolder();

  // `progress` receives download fractions, always on the main loop.
  SpeechService(EventLoop& loop, Options options, Progress progress);
  // Cancels a running download; its outcome is never reported.
  ~SpeechService();
  SpeechService(const SpeechService&) = delete;
  SpeechService& operator=(const SpeechService&) = delete;

  void status(std::function<void(Status)> done);

  // Fetches, verifies and installs the model at the primary location unless
  // a verified model is already there. Answers true, or the error that
  // stopped it; a second download while one runs fails with the
  // unknown-write-failure error and leaves the first alone.
  void download(std::function<void(Result<bool>)> done);

  // Puts a model file the user already has at the primary location: a copy
  // of `chosen` that has exactly the model's size and SHA-256 (checked on
  // the copy, on a worker, so that what is checked is what is used).
  // Answers true, or an error in Dutch: `texts::notTheModel` for another
  // file, `texts::modelNotCopied` when the copy cannot be made. Refused
  // like a second download while a download runs.
  void useModelFile(Path chosen, std::function<void(Result<bool>)> done);

  // Runs the tool on the recording (WAV bytes) and answers the cleaned
  // transcript. Several calls may run at once.
  void transcribe(std::string audio, std::function<void(Result<std::string>)> done);

  // Cancels a running download. Running transcriptions go on to their end.
  void shutdown();

  // The model file to use now: the primary location when a file is there,
  // else the legacy location when a file is there, else the primary one.
  Path model() const;
  // The chosen tool when it is executable, else none; without a chosen tool
  // the first executable tool location, if any. Looked up afresh each time.
  std::optional<Path> binary() const;
  // Whether the model is present and verified; hashes it on a worker unless
  // an earlier check in this process succeeded.
  void isAvailable(std::function<void(bool)> done);

  bool downloading() const { return downloading_; }
  bool verified() const { return verified_; }

  // Whether `file` is an executable regular file (links followed).
  static bool isExecutableFile(const Path& file);

  // Whether the file has exactly the model's size and SHA-256 digest. Reads
  // in 1 MiB blocks; never fails (every problem answers false). Blocking.
  static bool checkModel(const Path& file, const SpeechModel& model);

 private:
  Choices choices() const { return options_.choices ? options_.choices() : Choices{}; }
  Path primaryModel() const;
  Path temporaryFolder() const;

  EventLoop& loop_;
  Options options_;
  Progress progress_;
  bool downloading_ = false;
  bool verified_ = false;
  // The running download's cancel flag, shared with its worker.
  std::shared_ptr<std::atomic<bool>> downloadCancel_;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
