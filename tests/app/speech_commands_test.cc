/*
 * Sends "speech:" requests to a running app and checks each reply against the files, settings,
 * page events and dialogs it should leave behind. The speech service gets a shell script in place
 * of a real program and five bytes in place of a real model, so a transcription's answer can be
 * worked out by hand. SetUp builds that service after the base fixture has made the app and its
 * folders. The model is not installed there: a test that needs one puts it in place first, since
 * its absence changes the errors that come back.
 */
#include <glib.h>
#include <sys/stat.h>

#include "app_fixture.h"
#include "base/error.h"
#include "base/texts.h"

namespace pagelark::testing {
namespace {

std::string sha256Of(const std::string& bytes) {
  // GLib allocates the hex digest for the caller, so it is copied into a std::string and then
  // released with g_free.
  gchar* hex =
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text = hex;
  g_free(hex);
  return text;
}

// The speech methods on a NativeApp whose service uses a fake tool that
// logs each run and answers with the recording's bytes.
class SpeechCommands : public AppFixture {
 protected:
  // Five bytes stand for the whole model. Their size and digest go into the service's options, so
  // a file passes as the model exactly when it holds these bytes.
  const std::string modelBytes = "model";

  void SetUp() override {
    AppFixture::SetUp();
    // The script relies on the order of the service's arguments: the fourth is the recording's
    // path and the eleventh is the output path without its ".txt". The braces in ${11} matter, as
    // a shell reads $11 as the first argument followed by a 1. od prints the recording as unsigned
    // decimals, so the bytes 1 and 2 come back as the text "1 2".
    writeText(dir / "bin" / "tool",
              "#!/bin/sh\necho run >> '" + (dir / "runs.log").string() + "'\nod -An -tu1 -v \"$4\" > \"${11}.txt\"\n");
    ::chmod((dir / "bin" / "tool").c_str(), 0755);
    SpeechService::Options options;
    options.root = store->root();
    options.toolPaths = {dir / "bin" / "tool"};
    // Size and digest are computed from modelBytes, so they cannot drift apart from what
    // installModel writes. The address is on the loopback, which keeps a download attempt on this
    // machine.
    options.model = SpeechModel{"http://127.0.0.1:9/unused", std::int64_t(modelBytes.size()), sha256Of(modelBytes)};
    options.tempDir = dir / "tmp";
    std::filesystem::create_directories(options.tempDir);
    app->startSpeech(options);
  }

  void installModel() { writeText(store->root() / "models" / "ggml-large-v3-turbo-q5_0.bin", modelBytes); }
  // The fake tool creates the log on its first run, so its existence means at least one run since
  // SetUp. Scripts that a test writes itself do not log.
  bool toolRan() { return std::filesystem::exists(dir / "runs.log"); }
};

// The second call sees the model without a restart, so the status follows what is on disk. The
// whole object is compared, which also shows that "toolHelp" is absent while a tool is found.
TEST_F(SpeechCommands, StatusAnswersThreeBooleansAndTheToolThatWouldRun) {
  const std::string tool = (dir / "bin" / "tool").string();
  Answer answer = call("speech:status");
  ASSERT_TRUE(answer.result) << answer.error.value_or("");
  EXPECT_EQ(*answer.result, (Json{{"binary", true}, {"model", false}, {"downloading", false}, {"tool", tool}}));
  installModel();
  EXPECT_EQ(call("speech:status").result,
            (Json{{"binary", true}, {"model", true}, {"downloading", false}, {"tool", tool}}));
}

// Without a tool the page is told so, in words for a user: what is missing
// and where it comes from, not how a developer builds it.
TEST_F(SpeechCommands, WithoutAToolStatusAndTranscriptionTellTheUserWhatIsMissing) {
  // With the model in place, the tool is the one thing missing, and the error below can be put
  // down to that.
  installModel();
  std::filesystem::remove(dir / "bin" / "tool");
  Answer answer = call("speech:status");
  ASSERT_TRUE(answer.result) << answer.error.value_or("");
  EXPECT_EQ((*answer.result)["binary"], Json(false));
  EXPECT_EQ((*answer.result)["tool"], Json(nullptr));
  std::string help = (*answer.result)["toolHelp"];
  EXPECT_EQ(help, std::string(texts::speechToolNotFound));
  std::string transcribed = call("speech:transcribe", Json::array({Json::array({1})})).error.value_or("");
  EXPECT_EQ(transcribed, help);
  for (const char* word : {"whisper-cli", "pakket"}) EXPECT_NE(help.find(word), std::string::npos) << word;
  for (const char* developer : {"setup.sh", "bash", "Bouw"}) EXPECT_EQ(help.find(developer), std::string::npos);
}

// A model file already on disk is used like a downloaded one: checked by
// size and SHA-256, then copied into place; anything else leaves the model
// location as it was.
TEST_F(SpeechCommands, ChooseModelTakesACopyOfTheRightFileOnly) {
  std::filesystem::path model = store->root() / "models" / "ggml-large-v3-turbo-q5_0.bin";
  // "mod3l" has five bytes, just like "model", so the digest alone can tell them apart. The next
  // file has 17 bytes and already differs in size.
  writeText(dir / "downloads" / "same-size.bin", "mod3l");
  writeText(dir / "downloads" / "wrong-size.bin", "een ander bestand");
  writeText(dir / "downloads" / "ggml-large-v3-turbo-q5_0.bin", modelBytes);
  // One pick in the file dialog. An empty `picked` means the user cancelled, which is neither an
  // error nor true: the answer is then null.
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> picked;
    std::optional<std::string> error;  // none: answered true
  };
  // The right file comes last. Until then no model exists, so each refusal is also checked for
  // leaving nothing at the model's location.
  const Case cases[] = {
      {"cancelled", std::nullopt, std::nullopt},
      {"wrong size", dir / "downloads" / "wrong-size.bin", std::string(texts::notTheModel)},
      {"same size, other bytes", dir / "downloads" / "same-size.bin", std::string(texts::notTheModel)},
      {"a folder", dir / "downloads", std::string(texts::notTheModel)},
      {"missing", dir / "downloads" / "gone.bin", std::string(texts::notTheModel)},
      {"the model", dir / "downloads" / "ggml-large-v3-turbo-q5_0.bin", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool before = std::filesystem::exists(model);
    desktop.fileDialogs = {c.picked};
    Answer answer = call("speech:chooseModel");
    EXPECT_EQ(answer.error, c.error);
    if (!c.error) {
      EXPECT_EQ(answer.result, c.picked ? Json(true) : Json(nullptr));
    }
    // A model may be there only if it was there before or this pick was accepted. For "cancelled"
    // both are false, so the file must not exist; for "the model" the second half makes it
    // required.
    EXPECT_EQ(std::filesystem::exists(model), before || (c.picked && !c.error));
    EXPECT_EQ(desktop.actions.back(), "openPanel " + std::string(texts::chooseModelTitle));
  }
  EXPECT_EQ(readText(model), modelBytes);
  EXPECT_TRUE(std::filesystem::exists(dir / "downloads" / "ggml-large-v3-turbo-q5_0.bin")) << "the original stays";
  // Nothing but the model is left in its folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(model.parent_path()), {}), 1);
  EXPECT_EQ(call("speech:status").result.value_or(Json())["model"], Json(true));
  // The copy is usable at once: the one-byte recording 7 passes the model check and comes back
  // from the fake tool as "7".
  EXPECT_EQ(call("speech:transcribe", Json::array({Json::array({7})})).result, Json("7"));
}

TEST_F(SpeechCommands, MicAnswersTrueAndDoesNothingElse) {
  Answer answer = call("speech:mic");
  EXPECT_EQ(answer.result, Json(true));
  EXPECT_TRUE(desktop.actions.empty());
  EXPECT_TRUE(page.events.empty());
}

TEST_F(SpeechCommands, TranscribeRefusesAnythingButAnArrayOfBytes) {
  // The model has to be installed here. A missing model gives the same corrupt-file text, so
  // without it the cases would pass even if the arguments were never checked.
  installModel();
  const std::string corrupt = fileError(FileError::corruptFile).description();
  // The outer array is the argument list and its first element is the recording. One bad element
  // refuses the whole recording, as in {1, 256}, where 1 alone would be fine.
  Json cases[] = {
      Json::array(),                                   // no argument at all
      Json::array({"abc"}),                            // not an array
      Json::array({Json::object()}),                   // an object
      Json::array({Json::array({1, 256})}),            // too large
      Json::array({Json::array({-1})}),                // negative
      Json::array({Json::array({1.5})}),               // a fraction
      Json::array({Json::array({"a"})}),               // a text element
      Json::array({Json::array({true})}),              // a boolean
      Json::array({Json::array({nullptr})}),           // null
      Json::array({Json::array({Json::array({1})})}),  // nested
  };
  for (const Json& args : cases) {
    Answer answer = call("speech:transcribe", args);
    EXPECT_EQ(answer.error, corrupt) << args.dump();
    EXPECT_FALSE(answer.result) << args.dump();
  }
  EXPECT_FALSE(toolRan()) << "the service was asked";
}

TEST_F(SpeechCommands, TranscribeHandsTheBytesOverInOrder) {
  installModel();
  // The 0 in the middle shows that the recording is not cut off as a C string would be. 255.0
  // counts as a byte because its value is whole, unlike 1.5 above. od pads its columns, so the
  // single spaces expected here also show that runs of blanks are collapsed.
  Answer answer = call("speech:transcribe", Json::array({Json::array({104, 0, 105, 255.0})}));
  EXPECT_EQ(answer.result, Json("104 0 105 255")) << answer.error.value_or("");
  // An empty recording is valid input and gives an empty text, unlike a missing argument, which is
  // refused.
  answer = call("speech:transcribe", Json::array({Json::array()}));
  EXPECT_EQ(answer.result, Json("")) << answer.error.value_or("");
  EXPECT_TRUE(toolRan());
}

TEST_F(SpeechCommands, ServiceFailuresBecomeTheReplyText) {
  // No model yet: the corrupt-file error; no tool: the no-such-file error.
  EXPECT_EQ(call("speech:transcribe", Json::array({Json::array({1})})).error,
            fileError(FileError::corruptFile).description());
  // The model is still missing at this point, so the changed error shows that a missing tool is
  // reported before a missing model.
  std::filesystem::remove(dir / "bin" / "tool");
  EXPECT_EQ(call("speech:transcribe", Json::array({Json::array({1})})).error, std::string(texts::speechToolNotFound));
  EXPECT_FALSE(toolRan());
}

TEST_F(SpeechCommands, ChooseToolStoresWhatTheDialogAnswersAndTranscriptionUsesIt) {
  installModel();
  std::filesystem::path chosen = dir / "chosen" / "whisper-cli";
  writeText(chosen, "#!/bin/sh\nprintf 'gekozen %s' \"$6\" > \"${11}.txt\"\n");
  writeText(dir / "plain.txt", "geen programma");

  // Cancelled: null, nothing stored.
  desktop.fileDialogs = {std::nullopt};
  EXPECT_EQ(call("speech:chooseTool").result, Json(nullptr));
  // Not a program: refused in Dutch.
  desktop.fileDialogs = {dir / "plain.txt", chosen};
  // The plain file uses up the first queued pick. `chosen` stays queued for the call after the
  // chmod, which is what turns that script into a program.
  EXPECT_EQ(call("speech:chooseTool").error, std::string(texts::notAProgram));
  EXPECT_FALSE(store->settings().speechTool);
  EXPECT_EQ(desktop.actions, (std::vector<std::string>{"openPanel " + std::string(texts::chooseToolTitle),
                                                       "openPanel " + std::string(texts::chooseToolTitle)}));

  ::chmod(chosen.c_str(), 0755);
  Answer answer = call("speech:chooseTool");
  // The reply is the full settings object after the change, not just the tool's path.
  EXPECT_EQ(answer.result, (Json{{"trashOriginals", false}, {"speechTool", chosen.string()}}))
      << answer.error.value_or("");
  EXPECT_EQ(readText(store->settingsFile()), encodeSettings(store->settings()));

  // The language set through "settings:set" reaches the chosen tool.
  EXPECT_EQ(call("settings:set", Json::array({{{"speechLanguage", "nl"}}})).result,
            (Json{{"trashOriginals", false}, {"speechLanguage", "nl"}, {"speechTool", chosen.string()}}));
  EXPECT_EQ(call("speech:transcribe", Json::array({Json::array({1})})).result, Json("gekozen nl"));
  EXPECT_FALSE(toolRan()) << "the tool found in the standard places ran";

  // The fake tool in the standard place still exists, yet the status reports no tool: a chosen
  // tool that has gone is not silently replaced by another. Transcription names that situation
  // with a text of its own.
  std::filesystem::remove(chosen);
  EXPECT_EQ(call("speech:status").result, (Json{{"binary", false},
                                                {"model", true},
                                                {"downloading", false},
                                                {"tool", nullptr},
                                                {"toolHelp", texts::speechToolNotFound}}));
  EXPECT_EQ(call("speech:transcribe", Json::array({Json::array({1})})).error, std::string(texts::chosenToolMissing));
  // Setting the tool to null removes the key and keeps the language. The standard tool is then
  // found again and echoes the byte 1.
  EXPECT_EQ(call("settings:set", Json::array({{{"speechTool", nullptr}}})).result,
            (Json{{"trashOriginals", false}, {"speechLanguage", "nl"}}));
  EXPECT_EQ(call("speech:transcribe", Json::array({Json::array({1})})).result, Json("1"));
}

TEST_F(SpeechCommands, DownloadOfAVerifiedModelAnswersTrueAfterOneProgressEvent) {
  // The model is already valid, so there is nothing to fetch and the single progress event goes
  // straight to 1.0.
  installModel();
  Answer answer = call("speech:download");
  EXPECT_EQ(answer.result, Json(true)) << answer.error.value_or("");
  EXPECT_EQ(page.events, std::vector<Json>{(Json{{"name", "speech:progress"}, {"payload", 1.0}})});
}

TEST_F(SpeechCommands, AFailedDownloadAnswersWithItsDescription) {
  // Port 9 (discard) on the loopback: refused, or at least not a model.
  Answer answer = call("speech:download");
  // The wording depends on how the connection fails, so the test asks only for some text. The
  // status afterwards must show no download still marked as running.
  ASSERT_TRUE(answer.error);
  EXPECT_FALSE(answer.error->empty());
  EXPECT_EQ(
      call("speech:status").result,
      (Json{{"binary", true}, {"model", false}, {"downloading", false}, {"tool", (dir / "bin" / "tool").string()}}));
}

TEST_F(SpeechCommands, OtherRequestsAreAnsweredWhileATranscriptionRuns) {
  installModel();
  writeText(dir / "bin" / "tool", "#!/bin/sh\nwhile [ ! -e '" + (dir / "go").string() +
                                      "' ]; do sleep 0.02; done\necho klaar > \"${11}.txt\"\n");
  ::chmod((dir / "bin" / "tool").c_str(), 0755);
  // The reply arrives later than this statement, so the callback shares ownership of the answer
  // instead of pointing at a local. receive is used directly because waiting for the reply here
  // would never end: the script loops until the "go" file exists.
  auto slow = std::make_shared<Answer>();
  app->receive(Json{{"method", "speech:transcribe"}, {"args", Json::array({Json::array({1})})}},
               Reply([slow](const Json* result, const std::string* error) {
                 ++slow->count;
                 if (result) slow->result = *result;
                 if (error) slow->error = *error;
               }));
  Answer init = call("init");
  EXPECT_TRUE(init.result);
  EXPECT_EQ(slow->count, 0);
  // Creating this file ends the script's loop. Up to here the count of 0 proves that "init" was
  // answered while the transcription was still waiting.
  writeText(dir / "go", "");
  pumpUntil([&] { return slow->count > 0; });
  EXPECT_EQ(slow->result, Json("klaar")) << slow->error.value_or("");
}

}  // namespace
}  // namespace pagelark::testing
