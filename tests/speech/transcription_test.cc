/*
 * Runs the speech service against small shell scripts that stand in for the real tool, and checks
 * the text clean-up and the process runner on their own. A script finds the recording in its
 * fourth argument and writes its transcript to the eleventh argument plus ".txt"; the service
 * reads that file, cleans the text and weighs it together with the exit status. The fixture puts a
 * valid model in place before it makes the service, and a test that needs other options makes the
 * service anew. Several tests end by checking that no work folder is left in the temporary folder.
 */
#include <csignal>

#include "base/texts.h"
#include "speech/transcription.h"
#include "speech_fixture.h"

namespace pagelark::testing {
namespace {

// Markers go first in effect and white space is folded after: "[Muziek] [Stilte] [Music]" leaves
// two spaces, which fold and trim to an empty text. A marker inside a word leaves no gap, so
// "half[Music]weg" becomes "halfweg".
TEST(CleanTranscript, RemovesMarkersAndFoldsWhiteSpace) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      // The worked example: markers on their own, an empty line, two spaces.
      {"[BLANK_AUDIO]\nEen eerste zin.\n\n[Music]  Een tweede zin.\n", "Een eerste zin. Een tweede zin."},
      {"[BLANK_AUDIO]", ""},
      {"[Muziek] [Stilte] [Music]", ""},
      {"", ""},
      {"  \t\n ", ""},
      {"regel een\r\n\tregel twee", "regel een regel twee"},
      // Other letter case or more words inside the brackets stay.
      {"[music] blijft", "[music] blijft"},
      {"[Music playing] blijft", "[Music playing] blijft"},
      {"[ Music ] blijft", "[ Music ] blijft"},
      {"half[Music]weg", "halfweg"},
      // Unicode spaces and line separators fold too; other letters stay.
      {"a\u00a0\u2003b\u2028c", "a b c"},
      {"caf\u00e9 \u00fcber  na\u00efef", "caf\u00e9 \u00fcber na\u00efef"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(speech::cleanTranscript(c.input), c.expected) << "input: " << c.input;
  }
}

// With exec the sleep takes the place of the shell, so the signal reaches the sleeping process
// itself. A process ended by a signal is still a successful Result, and its value is the bare
// signal number.
TEST(RunProcess, TheWatchdogSendsSigterm) {
  Result<int> outcome = speech::runProcess("/bin/sh", {"-c", "exec sleep 30"}, std::chrono::milliseconds(200));
  ASSERT_TRUE(outcome.ok()) << outcome.error().description();
  EXPECT_EQ(*outcome, SIGTERM);
}

// A non-zero exit status is a value and not an error; an error is kept for a program that could
// not be started at all. The 60 seconds are only an upper bound, as these commands end at once.
TEST(RunProcess, ReportsTheExitStatusAndTheLaunchError) {
  EXPECT_EQ(*speech::runProcess("/bin/sh", {"-c", "exit 7"}, std::chrono::seconds(60)), 7);
  EXPECT_EQ(*speech::runProcess("/bin/sh", {"-c", "exit 0"}, std::chrono::seconds(60)), 0);
  Result<int> missing = speech::runProcess("/nonexistent/tool", {}, std::chrono::seconds(60));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().domain(), ErrorDomain::posix);
}

// The model is written before the service is made, so each test starts with one that passes the
// check unless it overwrites the file.
class Transcription : public SpeechFixture {
 protected:
  void SetUp() override {
    writeText(primary(), modelBytes);
    makeService();
  }
  // An empty list means that each run has removed its own work folder.
  std::vector<std::string> voiceFolders() { return entriesWithPrefix(tmp(), "pagelark-voice-"); }
  std::filesystem::path log() { return dir / "tool.log"; }
};

// The script records what it was given: one argument per line in the log, and a copy of the
// recording outside the work folder, since that folder is gone by the time the test looks.
TEST_F(Transcription, PassesTheArgumentsAndTheRecordingUnchanged) {
  struct Case {
    const char* what;
    std::optional<SpeechService::Choices> choices;  // nothing: no settings at all
    int threads;
    const char* language;
  } cases[] = {
      {"no settings", std::nullopt, 1, "auto"},
      {"automatic", SpeechService::Choices{"auto", std::nullopt}, 4, "auto"},
      {"Dutch", SpeechService::Choices{"nl", std::nullopt}, 8, "nl"},
      {"English", SpeechService::Choices{"en", std::nullopt}, 2, "en"},
  };
  // The braces in ${11} matter: the shell would read $11 as $1 followed by the digit 1. Counting
  // from -m as $1, $4 is the path after -f and ${11} the one after -of, to which the tool adds
  // ".txt".
  writeTool(tool(), "printf '%s\\n' \"$@\" > '" + log().string() +
                        "'\n"
                        "cp \"$4\" '" +
                        (dir / "seen.wav").string() +
                        "'\n"
                        "printf 'hallo' > \"${11}.txt\"\n");
  // The explicit length keeps the zero byte and what follows it; without it the string would end
  // after "RIFF". The bytes show that the recording is not treated as text.
  std::string audio("RIFF\0\x01\x02\xff", 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpeechService::Options o = options();
    // The closure holds its own copy of the row's choices. A row without choices leaves the option
    // as the fixture gave it.
    if (c.choices) o.choices = [choices = *c.choices] { return choices; };
    o.threads = c.threads;
    makeService(o);
    Result<std::string> text = transcribe(audio);
    ASSERT_TRUE(text.ok()) << text.error().description();
    EXPECT_EQ(*text, "hallo");
    EXPECT_EQ(readText(dir / "seen.wav"), audio);

    std::vector<std::string> args;
    std::istringstream lines(readText(log()));
    for (std::string line; std::getline(lines, line);) args.push_back(line);
    // This must stop the test on failure, because args[3] is read next.
    ASSERT_EQ(args.size(), 13u);
    // The work folder's name differs per run, so it is taken from the recording's path and then
    // used to build the other expected arguments.
    std::filesystem::path work = std::filesystem::path(args[3]).parent_path();
    EXPECT_EQ(work.parent_path(), tmp());
    EXPECT_EQ(work.filename().string().rfind("pagelark-voice-", 0), 0u);
    // The prefix has 15 characters, so the whole name has 51.
    EXPECT_EQ(work.filename().string().size(), std::string("pagelark-voice-").size() + 36);
    EXPECT_EQ(args, (std::vector<std::string>{"-m", primary().string(), "-f", (work / "in.wav").string(), "-l",
                                              c.language, "-nt", "-np", "-otxt", "-of", (work / "out").string(), "-t",
                                              std::to_string(c.threads)}));
    EXPECT_EQ(voiceFolders(), std::vector<std::string>{});
  }
}

// The service is made once and its choice is changed underneath it, which shows that the choice is
// asked for again at later calls.
TEST_F(Transcription, AChosenToolIsTheOnlyOneUsed) {
  std::filesystem::path chosen = dir / "chosen" / "whisper-cli";
  writeTool(tool(), "printf 'gezocht' > \"${11}.txt\"\n");
  SpeechService::Options o = options();
  std::optional<std::filesystem::path> choice;
  // Captured by reference, so that each assignment to the variable below changes what the service
  // is told.
  o.choices = [&choice] { return SpeechService::Choices{"auto", choice}; };
  makeService(o);

  choice = chosen;
  writeTool(chosen, "printf 'gekozen' > \"${11}.txt\"\n");
  EXPECT_EQ(service->binary(), chosen);
  EXPECT_EQ(transcribe("wav").value(), "gekozen");

  // Gone or not executable: it says so, and the tool found elsewhere is not
  // taken instead.
  for (bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "removed" : "not executable");
    // The round that takes away the execute permission comes first, as it needs the file that the
    // second round removes.
    if (remove) std::filesystem::remove(chosen);
    else ::chmod(chosen.c_str(), 0644);
    EXPECT_FALSE(status().binary);
    Result<std::string> outcome = transcribe("wav");
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), fileError(FileError::noSuchFile));
    EXPECT_EQ(outcome.error().description(), texts::chosenToolMissing);
  }

  // Without a choice the search is in force again and finds the other tool, which was there all
  // along.
  choice.reset();
  EXPECT_EQ(transcribe("wav").value(), "gezocht");
}

// Text that is left after cleaning wins over any exit status, even over a kill. Without text, exit
// 0 with a transcript file gives an empty answer, while a failed exit or a missing file gives the
// corrupt-file error. Bytes that are not UTF-8 count as no text: 'a\377b' gives "" after exit 0
// and the error after exit 2.
TEST_F(Transcription, ExitStatusAndOutputDecideTheOutcome) {
  struct Case {
    const char* what;
    std::string script;
    std::optional<std::string> text;  // nothing: fails with the corrupt-file error
  } cases[] = {
      {"the worked example",
       "printf '[BLANK_AUDIO]\\nEen eerste zin.\\n\\n[Music]  Een tweede zin.\\n' > \"${11}.txt\"\n",
       "Een eerste zin. Een tweede zin."},
      {"exit 1 with text", "printf ' deels\\tgelukt \\n' > \"${11}.txt\"\nexit 1\n", "deels gelukt"},
      {"exit 1 without text", "exit 1\n", std::nullopt},
      {"exit 1 with an empty file", ": > \"${11}.txt\"\nexit 1\n", std::nullopt},
      // The tool's answer to a recording it cannot read.
      {"exit 0 without a transcript file", "exit 0\n", std::nullopt},
      {"exit 0 with an empty transcript file", ": > \"${11}.txt\"\n", ""},
      {"silence", "printf '[BLANK_AUDIO]\\n' > \"${11}.txt\"\n", ""},
      {"text that is not UTF-8, exit 0", "printf 'a\\377b' > \"${11}.txt\"\n", ""},
      {"text that is not UTF-8, exit 2", "printf 'a\\377b' > \"${11}.txt\"\nexit 2\n", std::nullopt},
      {"killed by a signal after writing", "printf 'toch iets' > \"${11}.txt\"\nkill -9 $$\n", "toch iets"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The script is replaced at the same path while the service stays the same.
    writeTool(tool(), c.script);
    Result<std::string> outcome = transcribe("wav");
    if (c.text) {
      ASSERT_TRUE(outcome.ok()) << outcome.error().description();
      EXPECT_EQ(*outcome, *c.text);
    } else {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error(), fileError(FileError::corruptFile));
    }
    EXPECT_EQ(voiceFolders(), std::vector<std::string>{});
  }
}

// Each way a run fails before the tool can do anything: the caller gets
// the reason, a model that was not examined is not taken as checked, and
// no work folder stays behind.
TEST_F(Transcription, FailuresBeforeTheToolRunsLeaveNothingBehind) {
  // Its first act is to create the log file, so the absence of that file proves that the script
  // did not start. It carries its own #! line because it is written with writeText and not with
  // writeTool.
  const std::string logsItsStart = "#!/bin/sh\ntouch '" + log().string() + "'\nprintf 'x' > \"${11}.txt\"\n";
  struct Case {
    const char* what;
    // In the last row the literal is split after \x7f because the E that follows is a hexadecimal
    // digit and would be read as part of the escape. One byte and eleven letters make the length
    // of 12.
    std::optional<std::string> toolFile;  // nothing: no tool at all
    std::string model;
    std::optional<Error> error;  // nothing: the system's error of the launch
    // Checked only when false; a true here makes no demand on verified().
    bool modelExamined;
  } cases[] = {
      {"no tool: fails before the model is examined", std::nullopt, modelBytes, fileError(FileError::noSuchFile),
       false},
      {"no valid model: no process starts", logsItsStart, "not the model", fileError(FileError::corruptFile), true},
      {"a tool that cannot be launched",
       std::string("\x7f"
                   "ELFnonsense",
                   12),
       modelBytes, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The tool of the row before must go, or the row without a tool would find it. Removing a file
    // that is not there is no error.
    std::filesystem::remove(tool());
    if (c.toolFile) {
      writeText(tool(), *c.toolFile);
      ::chmod(tool().c_str(), 0755);
    }
    writeText(primary(), c.model);
    // A new service per row, made after its files are in place, so that verified() does not speak
    // of an earlier row's model.
    makeService();
    Result<std::string> outcome = transcribe("wav");
    ASSERT_FALSE(outcome.ok());
    if (c.error) {
      EXPECT_EQ(outcome.error(), *c.error);
    } else {
      EXPECT_EQ(outcome.error().domain(), ErrorDomain::posix);
    }
    if (!c.modelExamined) {
      EXPECT_FALSE(service->verified());
    }
    EXPECT_FALSE(std::filesystem::exists(log())) << "the tool ran";
    EXPECT_EQ(voiceFolders(), std::vector<std::string>{});
  }
}

TEST_F(Transcription, AHangingToolIsStoppedByTheWatchdog) {
  // A tool that writes nothing fails however early the watchdog stops it;
  // the one that writes its transcript first is given time enough on a
  // busy machine to do so before the watchdog stops it.
  SpeechService::Options o = options();
  o.toolTimeLimit = std::chrono::milliseconds(300);
  makeService(o);
  writeTool(tool(), "exec sleep 60\n");
  Result<std::string> outcome = transcribe("wav");
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), fileError(FileError::corruptFile));
  EXPECT_EQ(voiceFolders(), std::vector<std::string>{});

  // The changed limit takes effect through a new service. The tool is again stopped by the
  // watchdog, but its transcript is already written, and that text decides the outcome.
  o.toolTimeLimit = std::chrono::seconds(2);
  makeService(o);
  writeTool(tool(), "printf 'op tijd' > \"${11}.txt\"\nexec sleep 60\n");
  outcome = transcribe("wav");
  ASSERT_TRUE(outcome.ok()) << outcome.error().description();
  EXPECT_EQ(*outcome, "op tijd");
}

TEST_F(Transcription, OverlappingCallsRunAtOnceInTheirOwnFolders) {
  // Each run announces itself and waits (bounded) until two runs have
  // started; the transcript says how many it saw, so calls that ran one
  // after the other would answer "... 1".
  std::filesystem::path gate = dir / "gate";
  std::filesystem::create_directories(gate);
  // $$ is the shell's process number, which gives each run a file name of its own. The wait ends
  // after at most 400 rounds of 0.05 seconds, about 20 seconds. The transcript is the recording's
  // own content followed by the count, so a mix-up of the two work folders would show as well.
  writeTool(tool(), "touch '" + gate.string() +
                        "'/started.$$\n"
                        "n=0\n"
                        "while [ $(ls '" +
                        gate.string() +
                        "' | wc -l) -lt 2 ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done\n"
                        "printf '%s %s' \"$(cat \"$4\")\" $(ls '" +
                        gate.string() + "' | wc -l) > \"${11}.txt\"\n");
  // Empty until the callback has run, which tells a call that is still under way from one that has
  // failed.
  std::optional<Result<std::string>> first, second;
  service->transcribe("alfa", [&](Result<std::string> r) { first = std::move(r); });
  service->transcribe("bravo", [&](Result<std::string> r) { second = std::move(r); });
  pumpUntil([&] { return first && second; });
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->ok() && second->ok());
  EXPECT_EQ(**first, "alfa 2");
  EXPECT_EQ(**second, "bravo 2");
  EXPECT_EQ(voiceFolders(), std::vector<std::string>{});
}

// $(wc ...) stands outside quotes so that the shell drops the blanks some versions of wc print
// before the number.
TEST_F(Transcription, AnEmptyRecordingIsHandedOverAsAnEmptyFile) {
  writeTool(tool(), "printf 'bytes=%s' $(wc -c < \"$4\") > \"${11}.txt\"\n");
  Result<std::string> outcome = transcribe("");
  ASSERT_TRUE(outcome.ok()) << outcome.error().description();
  EXPECT_EQ(*outcome, "bytes=0");
}

}  // namespace
}  // namespace pagelark::testing
