#include <glib.h>

#include <cmath>
#include <optional>
#include <string>

#include "app/speech_commands.h"

#include "speech/tool_locations.h"

#include "base/texts.h"

namespace pagelark {
namespace {

// The three answers, the tool that would run (null when none is found)
// and, without a tool, what the user can do about it.
Json statusJson(const SpeechService::Status& status) {
  Json result = Json::object();
  result["binary"] = status.binary;
  result["model"] = status.model;
  result["downloading"] = status.downloading;
  result["tool"] = status.tool ? Json(status.tool->string()) : Json(nullptr);
  if (!status.binary) result["toolHelp"] = texts::speechToolNotFound;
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

void SpeechCommands::registerWith(Dispatcher& dispatcher) {
  dispatcher.add("speech:status", this, &SpeechCommands::status);
  dispatcher.add("speech:mic", this, &SpeechCommands::microphoneAccess);
  dispatcher.add("speech:download", this, &SpeechCommands::download);
  dispatcher.add("speech:transcribe", this, &SpeechCommands::transcribe);
  dispatcher.add("speech:chooseTool", this, &SpeechCommands::chooseTool);
  dispatcher.add("speech:chooseModel", this, &SpeechCommands::chooseModel);
}

SpeechService::Choices SpeechCommands::choicesOf(const AppSettings& settings) {
  SpeechService::Choices choices;
  choices.language = std::string(languageCode(settings.speechLanguage));
  if (settings.speechTool) choices.tool = std::filesystem::path(*settings.speechTool);
  return choices;
}

void SpeechCommands::start(SpeechService::Options options) {
  if (speech_) speech_->shutdown();
  // The service asks for the settings' choices at every use, so a change
  // applies to the next transcription.
  if (!options.choices) options.choices = [this] { return choicesOf(store_.settings()); };
  speech_ = std::make_shared<SpeechService>(loop_, std::move(options), lifetime_.guard([this](double fraction) {
    events_.emit("speech:progress", fraction);
  }));
}

void SpeechCommands::shutdown() {
  if (speech_) speech_->shutdown();
}

void SpeechCommands::status(const Json&, const Reply& reply) {
  if (!speech_) {
    reply.resolve(statusJson({}));
    return;
  }
  speech_->status(lifetime_.guard([reply](SpeechService::Status status) { reply.resolve(statusJson(status)); }));
}

void SpeechCommands::download(const Json&, const Reply& reply) {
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

void SpeechCommands::transcribe(const Json& args, const Reply& reply) {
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

// Answers the settings with the chosen tool, or null when the dialog was
// cancelled. The path comes from the desktop's own file dialog, never from
// the page, so the page cannot make the app run a program of its choosing.
void SpeechCommands::chooseTool(const Json&, const Reply& reply) {
  OpenDialogRequest request{std::string(texts::chooseToolTitle), {}};
  auto isFolder = [](const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::is_directory(folder, ec);
  };
  request.folder = speech::toolChooserFolder(speech::currentToolEnvironment(), store_.settings().speechTool, isFolder)
                       .value_or(std::filesystem::path());
  desktop_.chooseOpenPath(request, lifetime_.guard([this, reply](std::optional<std::filesystem::path> chosen) {
    if (!chosen) {
      reply.resolve(nullptr);
      return;
    }
    if (!chosen->is_absolute() || !SpeechService::isExecutableFile(*chosen)) {
      reply.fail(Error(ErrorDomain::file, int(FileError::unsupported), std::string(texts::notAProgram)));
      return;
    }
    Result<AppSettings> settings = store_.setSpeechTool(*chosen);
    if (!settings) {
      reply.fail(settings.error());
      return;
    }
    reply.resolve(settingsToJson(*settings));
  }));
}

// Answers true once the model file the user picked is checked and in
// place, null when the dialog was cancelled, or the reason in Dutch. As
// with the tool, the file comes from the desktop's dialog, never from the
// page.
void SpeechCommands::chooseModel(const Json&, const Reply& reply) {
  if (!speech_) {
    reply.fail(fileError(FileError::unsupported));
    return;
  }
  OpenDialogRequest request{std::string(texts::chooseModelTitle), {}};
  if (const char* home = g_get_home_dir()) {
    std::error_code ec;
    std::filesystem::path downloads = std::filesystem::path(home) / "Downloads";
    request.folder = std::filesystem::is_directory(downloads, ec) ? downloads : std::filesystem::path(home);
  }
  desktop_.chooseOpenPath(request, lifetime_.guard([this, reply](std::optional<std::filesystem::path> chosen) {
    if (!chosen) {
      reply.resolve(nullptr);
      return;
    }
    if (!speech_) {
      reply.fail(fileError(FileError::unsupported));
      return;
    }
    speech_->useModelFile(*chosen, lifetime_.guard([reply](Result<bool> outcome) {
      if (outcome) reply.resolve(*outcome);
      else reply.fail(outcome.error());
    }));
  }));
}

// The page asks before it records whether it may use the microphone. No
// system permission guards it here: the web view asks when the page opens
// the microphone, and NavigationPolicy grants it to the app's own page. So
// the answer is yes, and the page's own request decides.
void SpeechCommands::microphoneAccess(const Json&, const Reply& reply) { reply.resolve(true); }

}  // namespace pagelark
