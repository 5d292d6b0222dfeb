#include "speech/model_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include <curl/curl.h>

#include "base/files.h"
#include "base/texts.h"
#include "speech/speech_service.h"

namespace pagelark::speech {
namespace {

constexpr long idleLimitSeconds = 120;
constexpr long transferLimitSeconds = 1200;

// What a failed transfer means to the user, in Dutch. curl's own texts
// ("Could not resolve host: ...") are for developers; they never reach the
// page.
std::string_view failureText(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return texts::downloadNoNetwork;
    case CURLE_COULDNT_CONNECT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return texts::downloadConnectionLost;
    case CURLE_OPERATION_TIMEDOUT:
      return texts::downloadTooSlow;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
      return texts::downloadNotSecure;
    case CURLE_FILESIZE_EXCEEDED:
      return texts::downloadNotTheModel;
    default:
      return texts::downloadFailed;
  }
}

// Observes one transfer on the worker: writes the body to the download copy,
// reports progress and answers cancellation.
struct ModelDownloadDelegate {
  int fd = -1;
  int writeErrno = 0;
  // The most the body may hold (the model's size) and what arrived so far;
  // a server that sends more is cut off at once.
  curl_off_t maxBytes = 0;
  curl_off_t received = 0;
  bool tooLarge = false;
  const std::atomic<bool>* cancelled = nullptr;
  const std::function<void(double)>* progress = nullptr;
  curl_off_t lastReported = 0;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<ModelDownloadDelegate*>(user);
  size_t total = size * count;
  if (curl_off_t(total) > t->maxBytes - t->received) {
    t->tooLarge = true;
    return 0;  // curl fails the transfer with CURLE_WRITE_ERROR
  }
  t->received += curl_off_t(total);
  size_t done = 0;
  while (done < total) {
    ssize_t n = ::write(t->fd, data + done, total - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      t->writeErrno = errno;
      return 0;  // curl fails the transfer with CURLE_WRITE_ERROR
    }
    done += size_t(n);
  }
  return total;
}

// Reports a fraction whenever more of a body with a known total arrived (as
// the transfer also calls this while idle and before the first byte, only
// growth counts), and stops the transfer once it is cancelled.
int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<ModelDownloadDelegate*>(user);
  if (t->cancelled->load()) return 1;
  if (total > 0 && now > t->lastReported) {
    t->lastReported = now;
    if (*t->progress) (*t->progress)(double(now) / double(total));
  }
  return 0;
}

}  // namespace

Status transfer(const std::string& url, const std::filesystem::path& file, std::int64_t maxBytes,
                const std::atomic<bool>& cancelled, const std::function<void(double)>& progress) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  ModelDownloadDelegate t;
  t.cancelled = &cancelled;
  t.progress = &progress;
  t.maxBytes = curl_off_t(maxBytes);
  t.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (t.fd < 0) return posixError(errno);

  CURL* curl = curl_easy_init();
  if (!curl) {
    ::close(t.fd);
    return Error(ErrorDomain::transfer, CURLE_FAILED_INIT, std::string(failureText(CURLE_FAILED_INIT)));
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
  // Plain web addresses only, also where a redirect points.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // A declared length beyond the model's size fails before the body comes;
  // the write callback catches a body that declares none.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBytes));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // The longest wait for further data: no byte for 120 s ends the transfer,
  // and so does a connection that takes as long.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, idleLimitSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, idleLimitSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, transferLimitSeconds);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

  CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  int closed = ::close(t.fd);
  int closeErrno = errno;

  if (code == CURLE_WRITE_ERROR && t.tooLarge) code = CURLE_FILESIZE_EXCEEDED;
  if (code == CURLE_WRITE_ERROR && t.writeErrno != 0) return posixError(t.writeErrno);
  if (code != CURLE_OK) return Error(ErrorDomain::transfer, int(code), std::string(failureText(code)));
  if (closed != 0) return posixError(closeErrno);
  return {};
}

Status runDownload(const DownloadJob& job) {
  auto run = [&]() -> Status {
    if (Status fetched = transfer(job.model.url, job.part, job.model.size, *job.cancelled, job.progress); !fetched) {
      return fetched;
    }
    if (job.cancelled->load()) return fileError(FileError::writeUnknown);
    if (!SpeechService::checkModel(job.part, job.model)) return fileError(FileError::corruptFile);
    if (Status made = files::createDirectories(job.destination.parent_path()); !made) return made;
    if (files::exists(job.destination)) {
      if (Status removed = files::removeFile(job.destination); !removed) return removed;
    }
    return files::moveItem(job.part, job.destination);
  };
  Status outcome = run();
  // After a successful move there is nothing left here.
  files::removeAllQuietly(job.part);
  return outcome;
}

}  // namespace pagelark::speech
