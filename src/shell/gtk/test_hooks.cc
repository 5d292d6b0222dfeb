/*
 * Reads the test settings from the environment once and applies them in two places: appOptions()
 * changes the speech model's expected size and digest, applyTo() changes the web view's content
 * and settings. Both do nothing unless a script path is set.
 */
#include "shell/gtk/test_hooks.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "base/files.h"
#include "base/glib_handles.h"
#include "shell/gtk/gtk_handles.h"

namespace pagelark {
namespace {

// "1024:abc" gives size 1024 and digest "abc". Text without a colon, or without a number at its
// start, gives no model; the digest is not checked.
std::optional<TestHooks::Model> parseModel(const char* text) {
  if (!text) return std::nullopt;
  std::string_view facts = text;
  size_t colon = facts.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  TestHooks::Model model;
  if (std::from_chars(facts.data(), facts.data() + colon, model.size).ec != std::errc()) return std::nullopt;
  model.sha256 = std::string(facts.substr(colon + 1));
  return model;
}

}  // namespace

TestHooks TestHooks::fromEnvironment() {
  TestHooks hooks;
  const char* script = std::getenv("PAGELARK_TEST_SCRIPT");
  if (!script || !*script) return hooks;
  hooks.pageScript = script;
  const char* media = std::getenv("PAGELARK_TEST_MEDIA");
  hooks.realMedia = media && std::string_view(media) == "real";
  hooks.model = parseModel(std::getenv("PAGELARK_TEST_MODEL"));
  return hooks;
}

wiring::AppOptions TestHooks::appOptions() const {
  wiring::AppOptions options;
  if (!active() || !model) return options;
  // The lambda copies the model, so the options may outlive these hooks.
  options.adjustSpeech = [model = *model](SpeechService::Options& speech) {
    speech.model.size = model.size;
    speech.model.sha256 = model.sha256;
  };
  return options;
}

void TestHooks::applyTo(WebKitUserContentManager* content, WebKitSettings* settings) const {
  if (!active()) return;
  // If the script cannot be read, the console and capture settings below still apply.
  if (Result<std::string> script = files::readFile(pageScript)) {
    gtk::UserScript user(webkit_user_script_new(script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, user.get());
  }
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  if (!realMedia) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
}

}  // namespace pagelark
