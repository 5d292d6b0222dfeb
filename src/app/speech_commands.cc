// The speech bridge methods: readiness, microphone, model download and
// transcription. The waiting ones hand the main loop back to other requests
// and answer when the service does.

#include <cmath>
#include <optional>
#include <string>

#include "app/native_app.h"

namespace pagelark {
namespace {

Json statusJson(const SpeechService::Status& status) {
  Json result = Json::object();
  result["binary"] = status.binary;
  result["model"] = status.model;
  result["downloading"] = status.downloading;
  return result;
}

// The recording as bytes: an array whose elements are all integers from 0 to
// 255 (an integral number written with a fraction, such as 7.0, counts).
std::optional<std::string> recordingBytes(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::string bytes;
  bytes.reserve(value.size());
  for (const Json& element : value) {
    double number;
    if (element.is_number_unsigned()) {
      if (element.get<std::uint64_t>() > 255) return std::nullopt;
      number = double(element.get<std::uint64_t>());
    } else if (element.is_number_integer()) {
      number = double(element.get<std::int64_t>());
    } else if (element.is_number_float()) {
      number = element.get<double>();
      if (!std::isfinite(number) || number != std::floor(number)) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (number < 0 || number > 255) return std::nullopt;
    bytes.push_back(char(static_cast<unsigned char>(number)));
  }
  return bytes;
}

}  // namespace

void NativeApp::startSpeech(SpeechService::Options options) {
  if (speech_) speech_->shutdown();
  speech_ = std::make_shared<SpeechService>(
      loop_, std::move(options), lifetime_.guard([this](double fraction) { emit("speech:progress", fraction); }));
}

void NativeApp::speechStatus(const Json&, const Reply& reply) {
  if (!speech_) {
    reply.resolve(statusJson({}));
    return;
  }
  speech_->status(lifetime_.guard([reply](SpeechService::Status status) { reply.resolve(statusJson(status)); }));
}

void NativeApp::speechMic(const Json&, const Reply& reply) { reply.resolve(true); }

void NativeApp::speechDownload(const Json&, const Reply& reply) {
  if (!speech_) {
    reply.fail(fileError(FileError::unsupported));
    return;
  }
  speech_->download(lifetime_.guard([reply](Result<bool> outcome) {
    if (outcome) {
      reply.resolve(*outcome);
    } else {
      reply.fail(outcome.error());
    }
  }));
}

void NativeApp::speechTranscribe(const Json& args, const Reply& reply) {
  std::optional<std::string> audio = args.empty() ? std::nullopt : recordingBytes(args[0]);
  if (!audio) {
    reply.fail(fileError(FileError::corruptFile));
    return;
  }
  if (!speech_) {
    reply.fail(fileError(FileError::noSuchFile));
    return;
  }
  speech_->transcribe(std::move(*audio), lifetime_.guard([reply](Result<std::string> outcome) {
    if (outcome) {
      reply.resolve(*outcome);
    } else {
      reply.fail(outcome.error());
    }
  }));
}

}  // namespace pagelark
