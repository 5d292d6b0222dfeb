#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pagelark::speech {

// One transcription, handed to a worker.
struct TranscriptionJob {
  std::string audio;              // written unchanged to "in.wav"
  std::filesystem::path tool;     // the whisper.cpp command-line tool
  std::filesystem::path model;    // the verified model file
  std::filesystem::path tempDir;  // where the work folder is made
  std::chrono::milliseconds timeLimit;
  std::string language = "auto";  // "auto", "nl" or "en"
  int threads = 1;                // the tool's -t
};

// The arguments given to the tool (the tool's own path not included): the
// model, the recording, the language, no timestamps or progress, the
// transcript as a text file at `outputBase` plus ".txt", and the thread
// count last.
std::vector<std::string> toolArguments(const std::filesystem::path& model, const std::filesystem::path& input,
                                       const std::filesystem::path& outputBase, std::string_view language, int threads);

// Runs the tool in a "pagelark-voice-" work folder of its own and answers the
// cleaned transcript. A run that exits non-zero without text, or that leaves
// no transcript file at all, fails with the corrupt-file error; one that
// outlives the time limit is sent SIGTERM. The
// work folder is removed whatever happens. Blocking; runs on a worker.
Result<std::string> runTranscription(const TranscriptionJob& job);

// Removes the markers "[BLANK_AUDIO]", "[Muziek]", "[Music]" and "[Stilte]",
// folds every run of white space (line breaks and Unicode spaces included)
// into one space and trims both ends. `text` must be valid UTF-8.
std::string cleanTranscript(std::string_view text);

// Runs `program` through process::run with `arguments`, standard output
// and error on the null device, and waits for it. After `timeLimit` it is
// sent SIGTERM, and SIGKILL when it lingers. Answers the exit status, or for
// a process ended by a signal the signal's number; fails with the launch
// error.
Result<int> runProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds timeLimit);

}  // namespace pagelark::speech
