#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "speech/speech_model.h"

namespace pagelark::speech {

// One download of the model, handed to a worker.
struct DownloadJob {
  SpeechModel model;
  // The download copy ("pagelark-model-" + UUID + ".part" in the temporary
  // folder); created by the transfer and gone when the job ends.
  std::filesystem::path part;
  // The primary model location; replaced only by a verified file.
  std::filesystem::path destination;
  // Set from the main loop to stop the transfer and everything after it.
  std::shared_ptr<std::atomic<bool>> cancelled;
  // Called on the worker with each fraction of a transfer whose total is
  // known.
  std::function<void(double)> progress;
};

// Fetches the model with a plain GET (redirects followed, 120 s idle limit,
// 1200 s for the whole transfer), verifies the copy and moves it to the
// destination. The HTTP status is not examined: whatever arrives is judged
// by the model check alone. Blocking; runs on a worker. The download copy
// is removed on every path.
Status runDownload(const DownloadJob& job);

// Fetches `url` into `file` (which must not exist, and is made for this
// user alone). Only http and https are spoken, also after a redirect, and
// the transfer ends as soon as more than `maxBytes` arrive or are
// announced (CURLE_FILESIZE_EXCEEDED). Transfer failures are errors of the
// transfer domain with curl's code and a Dutch description of what went
// wrong and what the user can do.
Status transfer(const std::string& url, const std::filesystem::path& file, std::int64_t maxBytes,
                const std::atomic<bool>& cancelled, const std::function<void(double)>& progress);

}  // namespace pagelark::speech
