#include "app/native_app.h"

#include <exception>

#include "app/bridge.h"

namespace pagelark {

// Every method the page may call; any other name fails with the
// unsupported-feature error.
const NativeApp::MethodEntry NativeApp::methods_[] = {
    {"init", &NativeApp::init},
    {"doc:save", &NativeApp::saveDocument},
    {"doc:new", &NativeApp::newDocument},
    {"image:paste", &NativeApp::pasteImage},
    {"image:delete", &NativeApp::deleteImage},
    {"url:open", &NativeApp::openURL},
    {"image:open", &NativeApp::openImage},
    {"image:copy", &NativeApp::copyImage},
    {"export:markdown", &NativeApp::exportMarkdown},
    {"export:copy", &NativeApp::copyAll},
    {"export:pdf", &NativeApp::exportPDF},
    {"settings:set", &NativeApp::setSettings},
    {"archive:open", &NativeApp::openArchive},
    {"window:hide", &NativeApp::hideWindow},
    {"speech:status", &NativeApp::speechStatus},
    {"speech:mic", &NativeApp::speechMic},
    {"speech:download", &NativeApp::speechDownload},
    {"speech:transcribe", &NativeApp::speechTranscribe},
    {"app:quit", &NativeApp::quit},
};

NativeApp::NativeApp(EventLoop& loop, Desktop& desktop, std::shared_ptr<AppStore> store,
                     Config config)
    : loop_(loop), desktop_(desktop), store_(std::move(store)), config_(std::move(config)) {}

NativeApp::~NativeApp() {
  // The watch's operations use the desktop, which may not outlive this.
  if (watcher_) watcher_->stop();
}

void NativeApp::receive(Json body, Reply reply) {
  std::optional<bridge::Request> request = bridge::parseRequest(std::move(body));
  if (!request) {
    reply.reject(std::string(bridge::invalidRequest));
    return;
  }
  loop_.post(lifetime_.guard([this, request = std::move(*request), reply]() {
    handle(request.method, request.args, reply);
  }));
}

void NativeApp::handle(const std::string& method, const Json& args, Reply reply) {
  for (const MethodEntry& entry : methods_) {
    if (entry.name != method) continue;
    try {
      (this->*entry.method)(args, reply);
    } catch (const std::exception&) {
      reply.fail(fileError(FileError::writeUnknown));
    }
    return;
  }
  reply.fail(fileError(FileError::unsupported));
}

void NativeApp::emit(std::string_view name, const Json& payload) {
  std::optional<std::string> json = bridge::eventJson(name, payload);
  if (!json || !page_) return;
  page_->evaluateScript(bridge::eventScript(*json));
}

void NativeApp::shutdown() {
  if (watcher_) watcher_->stop();
  if (speech_) speech_->shutdown();
}

void NativeApp::init(const Json&, const Reply& reply) {
  Json result = Json::object();
  result["version"] = config_.version.empty() ? std::string(bridge::fallbackVersion) : config_.version;
  result["buildDate"] = nullptr;
  result["doc"] = documentToJson(store_->document());
  result["imageBase"] = AppStore::imageBase;
  result["screenshotDir"] = config_.screenshotDir.string();
  result["settings"] = settingsToJson(store_->settings());
  reply.resolve(std::move(result));
}

}  // namespace pagelark
