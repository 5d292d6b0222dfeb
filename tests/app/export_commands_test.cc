/*
 * Drives the three export commands, and the two that open or show a finished export, through the
 * app's message call and against a fake desktop. A test queues the answers of the save dialog
 * first, then makes the call, and afterwards reads what was asked and done from the desktop's log
 * and what was written from an output folder made for the test. Side effects are checked next to
 * the answer, so a refused or cancelled export is also shown to leave files and clipboard alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/app_fixture.h"
#include "export/export_support.h"

namespace pagelark {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::writeText;

class ExportCommands : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // outFiles() iterates this folder, and directory_iterator throws on one that does not exist,
    // so it is made even for tests that write nothing.
    fs::create_directories(out());
    writeText(store->imagesFolder() / "shot-1.png", testing::makePNG(64, 48));
  }

  fs::path out() { return dir / "out"; }

  // A null fileBase leaves the key out of the payload altogether, where passing it on would send
  // an explicit JSON null.
  static Json payload(Json chapters, Json fileBase = nullptr) {
    Json p = {{"title", "Notities"}, {"chapters", std::move(chapters)}};
    if (!fileBase.is_null()) p["fileBase"] = std::move(fileBase);
    return p;
  }

  // The image name is not checked here: shot-1.png was stored by SetUp, while a name such as
  // shot-weg.png, which was not, gives the missing image case.
  static Json withImage(const char* image) {
    return Json::array({{{"id", "1"}, {"html", "<p>Tekst</p>"}, {"md", "Tekst"}, {"image", image}}});
  }

  // Files in the output folder, hidden ones included.
  std::vector<std::string> outFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string invalidExport() { return std::string(messageOf(StoreError::invalidExport)); }
  std::string missingImage() { return std::string(messageOf(StoreError::missingImage)); }
};

TEST_F(ExportCommands, WithoutAPayloadObjectNothingIsAsked) {
  for (const char* method : {"export:markdown", "export:copy", "export:pdf"}) {
    for (const Json& args : {Json::array(), Json::array({"tekst"}), Json::array({Json::array()}), Json("x")}) {
      SCOPED_TRACE(std::string(method) + " " + args.dump());
      testing::Answer answer = call(method, args);
      EXPECT_EQ(answer.error, invalidExport());
    }
  }
  EXPECT_TRUE(desktop.actions.empty());
}

TEST_F(ExportCommands, MarkdownAsksWhereThenWritesAndRevealsTheArchive) {
  fs::path file = out() / "gekozen.zip";
  desktop.fileDialogs.push_back(file);
  testing::Answer answer = call("export:markdown", Json::array({payload(withImage("shot-1.png"), "reis-1")}));
  ASSERT_TRUE(answer.result) << answer.error.value_or("");
  // The extra parentheses keep the commas inside the braces from being read as further macro
  // arguments.
  EXPECT_EQ(*answer.result, (Json{{"ok", true}, {"file", file.string()}}));
  ASSERT_TRUE(desktop.lastSaveRequest);
  // The suggestion comes from fileBase, and so does the folder inside the archive: the user picks
  // gekozen.zip, yet the notes are still at reis-1/notes.md.
  EXPECT_EQ(desktop.lastSaveRequest->suggestedName, "reis-1.zip");
  EXPECT_EQ(desktop.lastSaveRequest->pattern, "*.zip");
  EXPECT_EQ(desktop.actions.back(), "reveal " + file.string());
  EXPECT_EQ(testing::runTool({"unzip", "-p", file.string(), "reis-1/notes.md"}),
            "# Notities\n\nTekst\n\n![Screenshot 1](images/shot-1.png)\n\n---\n");
  EXPECT_EQ(outFiles(), std::vector<std::string>{"gekozen.zip"});
}

TEST_F(ExportCommands, CancellingEitherDialogWritesNothing) {
  for (const char* method : {"export:markdown", "export:pdf"}) {
    SCOPED_TRACE(method);
    // An empty optional stands for a dialog the user cancelled, which is answered with ok false
    // and no error.
    desktop.fileDialogs.push_back(std::nullopt);
    testing::Answer answer = call(method, Json::array({payload(withImage("shot-1.png"), "a b")}));
    ASSERT_TRUE(answer.result) << answer.error.value_or("");
    EXPECT_EQ(*answer.result, (Json{{"ok", false}}));
    // The base "a b" is not used as a file name; the suggestion falls back to pagelark.zip or
    // pagelark.pdf.
    EXPECT_EQ(desktop.lastSaveRequest->suggestedName,
              std::string("pagelark") + (std::string(method) == "export:pdf" ? ".pdf" : ".zip"));
  }
  EXPECT_TRUE(outFiles().empty());
  for (const std::string& action : desktop.actions) EXPECT_FALSE(action.starts_with("reveal")) << action;
}

TEST_F(ExportCommands, PdfReplacesAnExistingFileAndIsRevealed) {
  fs::path file = out() / "notities.pdf";
  writeText(file, "old");
  desktop.fileDialogs.push_back(file);
  testing::Answer answer = call("export:pdf", Json::array({payload(withImage("shot-1.png"), "notities")}));
  ASSERT_TRUE(answer.result) << answer.error.value_or("");
  EXPECT_EQ(*answer.result, (Json{{"ok", true}, {"file", file.string()}}));
  EXPECT_EQ(desktop.lastSaveRequest->suggestedName, "notities.pdf");
  EXPECT_EQ(desktop.lastSaveRequest->pattern, "*.pdf");
  EXPECT_TRUE(readText(file).starts_with("%PDF-"));
  EXPECT_EQ(desktop.actions.back(), "reveal " + file.string());
  EXPECT_EQ(outFiles(), std::vector<std::string>{"notities.pdf"});
}

// The page learns how far a PDF export is, in rising steps that end at 1.
TEST_F(ExportCommands, PdfReportsItsProgressToThePage) {
  Json chapters = Json::array();
  // withImage() returns an array, so [0] takes out its single chapter; eight of them give the
  // export enough work to report several steps.
  for (int i = 0; i < 8; ++i) chapters.push_back(withImage("shot-1.png")[0]);
  desktop.fileDialogs.push_back(out() / "lang.pdf");
  page.events.clear();
  testing::Answer answer = call("export:pdf", Json::array({payload(chapters)}));
  ASSERT_TRUE(answer.result) << answer.error.value_or("");
  std::vector<double> steps;
  for (const Json& event : page.events) {
    if (event["name"] == "export:progress") steps.push_back(event["payload"].get<double>());
  }
  ASSERT_GE(steps.size(), 3u);
  // Equal neighbours pass too: 0.5, 0.5, 1 is sorted, 0.5, 0.4, 1 is not.
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
  EXPECT_GT(steps.front(), 0);
  EXPECT_EQ(steps.back(), 1);
}

TEST_F(ExportCommands, PdfWithAMissingImageFailsBeforeTheDialog) {
  desktop.fileDialogs.push_back(out() / "x.pdf");
  testing::Answer answer = call("export:pdf", Json::array({payload(withImage("shot-weg.png"))}));
  EXPECT_EQ(answer.error, missingImage());
  EXPECT_TRUE(desktop.actions.empty());
  // The queued answer is still there, so no dialog took it.
  EXPECT_EQ(desktop.fileDialogs.size(), 1u);
}

TEST_F(ExportCommands, MarkdownWithAMissingImageKeepsTheExistingFile) {
  fs::path file = out() / "notities.zip";
  writeText(file, "old");
  desktop.fileDialogs.push_back(file);
  testing::Answer answer = call("export:markdown", Json::array({payload(withImage("shot-weg.png"))}));
  EXPECT_EQ(answer.error, missingImage());
  EXPECT_EQ(readText(file), "old");
  EXPECT_EQ(outFiles(), std::vector<std::string>{"notities.zip"});
}

TEST_F(ExportCommands, CopyPutsBothFormsOnTheClipboardAndAnswersWithoutAFile) {
  testing::Answer answer = call("export:copy", Json::array({payload(withImage("shot-1.png"))}));
  ASSERT_TRUE(answer.result) << answer.error.value_or("");
  EXPECT_EQ(*answer.result, (Json{{"ok", true}}));
  EXPECT_EQ(desktop.actions, std::vector<std::string>{"clipboard"});
  EXPECT_EQ(desktop.clipboardText, "# Notities\n\nTekst\n\n![Screenshot 1](images/shot-1.png)\n\n---\n");
  // Only the start of the data URL is compared, so the test holds whatever the rest of the encoded
  // picture looks like.
  EXPECT_NE(desktop.clipboardHtml.find("<section><p>Tekst</p><img src=\"data:image/png;base64,iVBORw0KGgo"),
            std::string::npos);

  // Without this the entry of the first copy would hide whether the failed one touched the
  // clipboard.
  desktop.actions.clear();
  answer = call("export:copy", Json::array({payload(withImage("shot-weg.png"))}));
  EXPECT_EQ(answer.error, missingImage());
  EXPECT_TRUE(desktop.actions.empty());
}

TEST_F(ExportCommands, CopyFailsWhenTheClipboardRefuses) {
  desktop.refuseClipboard = true;
  testing::Answer answer = call("export:copy", Json::array({payload(withImage("shot-1.png"))}));
  EXPECT_EQ(answer.error, fileError(FileError::writeUnknown).description());
  EXPECT_EQ(desktop.actions, std::vector<std::string>{"clipboard refused"});
}

TEST_F(ExportCommands, OnlyAFileWrittenThisSessionIsOpenedOrShown) {
  fs::path file = out() / "notities.pdf";
  desktop.fileDialogs.push_back(file);
  // This export is what makes the path known; the cases below depend on it having succeeded.
  ASSERT_TRUE(call("export:pdf", Json::array({payload(withImage("shot-1.png"))})).result);
  fs::path other = out() / "ander.pdf";
  writeText(other, "%PDF");
  desktop.actions.clear();
  struct Case {
    const char* name;
    const char* method;
    Json args;
    std::vector<std::string> actions;
  };
  // Paths are matched as text: out/./notities.pdf is the same file, yet it is not what the export
  // recorded, so nothing happens. Each case is answered with true all the same, and only the
  // desktop's log tells them apart.
  const Case cases[] = {
      {"open the export", "export:open", Json::array({file.string()}), {"openFile " + file.string()}},
      {"show the export", "export:show", Json::array({file.string()}), {"reveal " + file.string()}},
      {"a file no export wrote", "export:open", Json::array({other.string()}), {}},
      {"the same file by another path", "export:show", Json::array({(out() / "." / "notities.pdf").string()}), {}},
      {"no path", "export:open", Json::array(), {}},
      {"a number", "export:show", Json::array({3}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.actions.clear();
    testing::Answer answer = call(c.method, c.args);
    EXPECT_EQ(answer.result, Json(true));
    EXPECT_EQ(desktop.actions, c.actions);
  }
  // A recorded path alone is not enough; the file must still exist when the page asks.
  fs::remove(file);
  desktop.actions.clear();
  EXPECT_EQ(call("export:open", Json::array({file.string()})).result, Json(true));
  EXPECT_TRUE(desktop.actions.empty()) << "a removed export is not opened";
}

}  // namespace
}  // namespace pagelark
