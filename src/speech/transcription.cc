#include "speech/transcription.h"

#include <regex>

#include <glib.h>

#include "base/files.h"
#include "base/outside_file.h"
#include "base/process.h"
#include "base/whitespace.h"

namespace pagelark::speech {
namespace {

constexpr std::size_t maxTranscriptBytes = std::size_t(16) << 20;

}  // namespace

std::vector<std::string> toolArguments(const std::filesystem::path& model, const std::filesystem::path& input,
                                       const std::filesystem::path& outputBase, std::string_view language,
                                       int threads) {
  return {"-m",
          model.string(),
          "-f",
          input.string(),
          "-l",
          std::string(language),
          "-nt",
          "-np",
          "-otxt",
          "-of",
          outputBase.string(),
          "-t",
          std::to_string(threads < 1 ? 1 : threads)};
}

std::string cleanTranscript(std::string_view text) {
  static const std::regex marker(R"(\[(BLANK_AUDIO|Muziek|Music|Stilte)\])");
  std::string unmarked = std::regex_replace(std::string(text), marker, "");

  return collapseWhitespace(unmarked);
}

Result<int> runProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds timeLimit) {
  process::Options options;
  options.output = process::Options::Output::discard;
  options.timeLimit = timeLimit;
  Result<process::Outcome> outcome = process::run(program, arguments, options);
  if (!outcome) return outcome.error();
  return outcome->signal != 0 ? outcome->signal : outcome->exitStatus;
}

Result<std::string> runTranscription(const TranscriptionJob& job) {
  // The recording and its transcript are the user's alone.
  Result<std::filesystem::path> scratch = files::makeScratchFolder(job.tempDir, "pagelark-voice-");
  if (!scratch) return scratch.error();
  const std::filesystem::path work = *scratch;

  auto run = [&]() -> Result<std::string> {
    std::filesystem::path input = work / "in.wav";
    std::filesystem::path outputBase = work / "out";
    if (Status written = files::writeFile(input, job.audio); !written) return written.error();
    Result<int> exitStatus =
        runProcess(job.tool, toolArguments(job.model, input, outputBase, job.language, job.threads), job.timeLimit);
    if (!exitStatus) return exitStatus.error();

    std::string text;
    // The tool's transcript, capped: speech of ten minutes is a few dozen KB.
    Result<files::FileBytes> output = files::readRegular(work / "out.txt", maxTranscriptBytes);
    if (output.ok() && g_utf8_validate(output->bytes.data(), gssize(output->bytes.size()), nullptr)) {
      text = std::move(output->bytes);
    }
    // whisper-cli writes the transcript file, if only an empty one, whenever
    // it could read the recording; when it cannot, it says so and still
    // exits 0. So no transcript file means an unreadable recording, not
    // silence.
    if (text.empty() && (*exitStatus != 0 || !output.ok())) return fileError(FileError::corruptFile);
    return cleanTranscript(text);
  };
  Result<std::string> outcome = run();
  files::removeAllQuietly(work);
  return outcome;
}

}  // namespace pagelark::speech
