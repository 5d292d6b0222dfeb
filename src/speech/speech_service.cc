/*
 * Tells whether a verified model and a tool are at hand, installs the model from the network or
 * from a chosen file, and runs transcriptions. Requests start on the main loop, hand hashing,
 * copying, fetching and tool runs to workers with values captured beforehand, and come back
 * through lifetime_.guard, so the flags change on the main loop alone. isAvailable is the gate
 * that status, download and transcribe pass first; once verified_ is set it answers without
 * hashing. downloading_ is shared by download and useModelFile and keeps their writes apart.
 */
#include "speech/speech_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include <glib.h>
#include <openssl/evp.h>

#include "base/files.h"
#include "base/texts.h"
#include "base/uuid.h"
#include "speech/model_download.h"
#include "speech/tool_locations.h"
#include "speech/transcription.h"

namespace pagelark {
namespace {

Error notTheModel() { return Error(ErrorDomain::file, int(FileError::corruptFile), std::string(texts::notTheModel)); }

Error notCopied() { return Error(ErrorDomain::file, int(FileError::writeUnknown), std::string(texts::modelNotCopied)); }

// Copies `chosen` next to `destination` under a name of its own, checks the
// copy and only then puts it in place, so the model location never holds
// a file that is not the model. Blocking.
Status installModelCopy(const std::filesystem::path& chosen, const std::filesystem::path& destination,
                        const SpeechModel& model) {
  // A file of the wrong kind or length is refused before anything is copied.
  struct stat st {};
  // stat follows links, so a link to a model file is accepted, while a folder or a device is
  // refused.
  if (::stat(chosen.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || std::int64_t(st.st_size) != model.size) {
    return notTheModel();
  }
  if (!files::createDirectories(destination.parent_path())) return notCopied();
  // The copy is made in the destination's own folder, so putting it in place is a move within one
  // folder.
  std::filesystem::path part = destination.parent_path() / ("." + newUUID() + ".part");
  std::error_code ec;
  std::filesystem::copy_file(chosen, part, std::filesystem::copy_options::overwrite_existing, ec);
  Status outcome;
  // A default Status means success, and the first step that fails replaces it and skips the rest.
  if (ec) outcome = notCopied();
  else if (!SpeechService::checkModel(part, model)) outcome = notTheModel();
  else if (!files::moveItem(part, destination)) outcome = notCopied();
  files::removeAllQuietly(part);
  return outcome;
}

}  // namespace

SpeechService::Options SpeechService::standardOptions(const Path& root) {
  // Fields not set here keep their defaults, among them the tool paths, the thread count and the
  // expected model.
  Options options;
  options.root = root;
  options.legacyModelFolder = standardLegacyModelFolder();
  return options;
}

std::vector<SpeechService::Path> SpeechService::standardToolPaths() {
  return speech::toolLocations(speech::currentToolEnvironment());
}

SpeechService::Path SpeechService::standardLegacyModelFolder() {
  return std::filesystem::path(g_get_user_data_dir()) / "Pagelark" / "models";
}

SpeechService::SpeechService(EventLoop& loop, Options options, Progress progress)
    : loop_(loop), options_(std::move(options)), progress_(std::move(progress)) {}

SpeechService::~SpeechService() { shutdown(); }

void SpeechService::shutdown() {
  // The flag is null before the first download and again once an outcome has arrived, so a
  // shutdown followed by the destructor does no harm. The worker's job shares ownership, so it can
  // still read the flag after the service is gone.
  if (downloadCancel_) downloadCancel_->store(true);
}

SpeechService::Path SpeechService::primaryModel() const { return options_.root / "models" / SpeechModel::fileName; }

SpeechService::Path SpeechService::temporaryFolder() const {
  return options_.tempDir.empty() ? files::tempDir() : options_.tempDir;
}

SpeechService::Path SpeechService::model() const {
  // Only existence counts here, and checkModel judges the content later. With no file at either
  // place the primary path is still returned, and checkModel then answers false because stat
  // fails.
  Path primary = primaryModel();
  if (files::exists(primary)) return primary;
  if (!options_.legacyModelFolder.empty()) {
    Path legacy = options_.legacyModelFolder / SpeechModel::fileName;
    if (files::exists(legacy)) return legacy;
  }
  return primary;
}

bool SpeechService::isExecutableFile(const Path& file) {
  struct stat st {};
  // The regular-file test is needed because access with X_OK also succeeds on a folder that may be
  // entered.
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

std::optional<SpeechService::Path> SpeechService::binary() const {
  if (std::optional<Path> chosen = choices().tool) {
    if (isExecutableFile(*chosen)) return chosen;
    // The search ends here rather than falling through to toolPaths; transcribe asks choices()
    // again to tell this case from having found no tool at all.
    return std::nullopt;
  }
  for (const Path& candidate : options_.toolPaths) {
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

bool SpeechService::checkModel(const Path& file, const SpeechModel& model) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  // A file of the wrong length is rejected without being read.
  if (std::int64_t(st.st_size) != model.size) return false;

  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // If the context cannot be made, ok is false, the read loop is skipped and the function answers
  // false; freeing a null context is allowed.
  bool ok = context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
  std::vector<unsigned char> block(1 << 20);
  while (ok) {
    ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    // Zero bytes is the end of the file and leaves ok true; a negative count has just cleared it.
    // An interrupted read was already retried above.
    if (n <= 0) break;
    ok = EVP_DigestUpdate(context, block.data(), size_t(n)) == 1;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ok = ok && EVP_DigestFinal_ex(context, digest, &length) == 1;
  EVP_MD_CTX_free(context);
  ::close(fd);
  if (!ok) return false;

  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // Two digits and the terminating null. The zero padding matters: byte 10 becomes "0a", so a
    // 32-byte digest yields 64 lowercase digits, the form sha256 is kept in.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex == model.sha256;
}

void SpeechService::isAvailable(std::function<void(bool)> done) {
  // Here done runs before isAvailable returns, whereas after a hash it runs later from the main
  // loop, so callers must cope with both.
  if (verified_) {
    done(true);
    return;
  }
  // The path and the expected model are copied on the main loop before the worker starts, so the
  // worker touches no member of the service.
  loop_.background<bool>([file = model(), expected = options_.model] { return checkModel(file, expected); },
                         lifetime_.guard([this, done = std::move(done)](bool answer) {
                           // Only success is remembered; a missing or bad
                           // model is examined again next time.
                           if (answer) verified_ = true;
                           done(answer);
                         }));
}

void SpeechService::status(std::function<void(Status)> done) {
  isAvailable([this, done = std::move(done)](bool available) {
    std::optional<Path> tool = binary();
    // Braced initialisers are evaluated from left to right, so has_value() is read before tool is
    // moved away.
    done(Status{tool.has_value(), available, downloading_, std::move(tool)});
  });
}

void SpeechService::download(std::function<void(Result<bool>)> done) {
  isAvailable([this, done = std::move(done)](bool available) {
    if (available) {
      if (progress_) progress_(1.0);
      done(true);
      return;
    }
    // Tested after the availability check, not before, because another download may have started
    // while the model was being hashed. Test and set happen in one main loop callback, so two
    // requests cannot both get past.
    if (downloading_) {
      done(fileError(FileError::writeUnknown));
      return;
    }
    downloading_ = true;
    downloadCancel_ = std::make_shared<std::atomic<bool>>(false);

    // Fractions hop to the main loop one by one, in order, and reach the
    // progress callback only while the service lives.
    auto report = lifetime_.guard([this](double fraction) {
      if (progress_) progress_(fraction);
    });
    speech::DownloadJob job;
    job.model = options_.model;
    job.part = temporaryFolder() / ("pagelark-model-" + newUUID() + ".part");
    job.destination = primaryModel();
    job.cancelled = downloadCancel_;
    // This runs on the worker, so it holds the poster and the guarded report instead of the
    // service and does nothing but post.
    job.progress = [poster = loop_.poster(), report](double fraction) {
      poster->post([report, fraction]() mutable { report(fraction); });
    };
    loop_.background<pagelark::Status>([job = std::move(job)] { return speech::runDownload(job); },
                                       lifetime_.guard([this, done](pagelark::Status outcome) {
                                         // The state is cleared before done is called, so done may
                                         // start a new download straight away.
                                         downloading_ = false;
                                         downloadCancel_.reset();
                                         if (!outcome) {
                                           done(outcome.error());
                                           return;
                                         }
                                         verified_ = true;
                                         if (progress_) progress_(1.0);
                                         done(true);
                                       }));
  });
}

void SpeechService::useModelFile(Path chosen, std::function<void(Result<bool>)> done) {
  // Unlike download, this does not ask isAvailable first: the chosen file is copied and checked
  // even when a verified model is present.
  if (downloading_) {
    done(fileError(FileError::writeUnknown));
    return;
  }
  // Counts as a download while it runs: the two never write the model at once.
  downloading_ = true;
  loop_.background<pagelark::Status>([chosen = std::move(chosen), destination = primaryModel(),
                                      model = options_.model] { return installModelCopy(chosen, destination, model); },
                                     lifetime_.guard([this, done = std::move(done)](pagelark::Status outcome) {
                                       downloading_ = false;
                                       if (!outcome) {
                                         done(outcome.error());
                                         return;
                                       }
                                       verified_ = true;
                                       done(true);
                                     }));
}

void SpeechService::transcribe(std::string audio, std::function<void(Result<std::string>)> done) {
  // The tool is looked up first because that is cheap: without one, the answer comes at once and
  // the model is not hashed.
  std::optional<Path> tool = binary();
  if (!tool) {
    std::string_view why = choices().tool ? texts::chosenToolMissing : texts::speechToolNotFound;
    done(Error(ErrorDomain::file, int(FileError::noSuchFile), std::string(why)));
    return;
  }
  isAvailable([this, tool = *tool, audio = std::move(audio), done = std::move(done)](bool available) mutable {
    if (!available) {
      done(fileError(FileError::corruptFile));
      return;
    }
    // The model path and the language are read after the check, when the job is built; the tool is
    // the one found when transcribe was called.
    speech::TranscriptionJob job{
        std::move(audio), tool, model(), temporaryFolder(), options_.toolTimeLimit, choices().language,
        options_.threads};
    loop_.background<Result<std::string>>([job = std::move(job)] { return speech::runTranscription(job); },
                                          lifetime_.guard(std::move(done)));
  });
}

}  // namespace pagelark
