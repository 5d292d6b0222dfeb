#include <gtest/gtest.h>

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
    fs::create_directories(out());
    writeText(store->imagesFolder() / "shot-1.png", testing::makePNG(64, 48));
  }

  fs::path out() { return dir / "out"; }

  static Json payload(Json chapters, Json fileBase = nullptr) {
    Json p = {{"title", "Notities"}, {"chapters", std::move(chapters)}};
    if (!fileBase.is_null()) p["fileBase"] = std::move(fileBase);
    return p;
  }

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
  desktop.savePanels.push_back(file);
  testing::Answer answer = call("export:markdown", Json::array({payload(withImage("shot-1.png"), "reis-1")}));
  ASSERT_TRUE(answer.result) << answer.error.value_or("");
  EXPECT_EQ(*answer.result, (Json{{"ok", true}, {"file", file.string()}}));
  ASSERT_TRUE(desktop.lastSaveRequest);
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
    desktop.savePanels.push_back(std::nullopt);
    testing::Answer answer = call(method, Json::array({payload(withImage("shot-1.png"), "a b")}));
    ASSERT_TRUE(answer.result) << answer.error.value_or("");
    EXPECT_EQ(*answer.result, (Json{{"ok", false}}));
    EXPECT_EQ(desktop.lastSaveRequest->suggestedName,
              std::string("pagelark") + (std::string(method) == "export:pdf" ? ".pdf" : ".zip"));
  }
  EXPECT_TRUE(outFiles().empty());
  for (const std::string& action : desktop.actions) EXPECT_FALSE(action.starts_with("reveal")) << action;
}

TEST_F(ExportCommands, PdfReplacesAnExistingFileAndIsRevealed) {
  fs::path file = out() / "notities.pdf";
  writeText(file, "old");
  desktop.savePanels.push_back(file);
  testing::Answer answer = call("export:pdf", Json::array({payload(withImage("shot-1.png"), "notities")}));
  ASSERT_TRUE(answer.result) << answer.error.value_or("");
  EXPECT_EQ(*answer.result, (Json{{"ok", true}, {"file", file.string()}}));
  EXPECT_EQ(desktop.lastSaveRequest->suggestedName, "notities.pdf");
  EXPECT_EQ(desktop.lastSaveRequest->pattern, "*.pdf");
  EXPECT_TRUE(readText(file).starts_with("%PDF-"));
  EXPECT_EQ(desktop.actions.back(), "reveal " + file.string());
  EXPECT_EQ(outFiles(), std::vector<std::string>{"notities.pdf"});
}

TEST_F(ExportCommands, PdfWithAMissingImageFailsBeforeTheDialog) {
  desktop.savePanels.push_back(out() / "x.pdf");
  testing::Answer answer = call("export:pdf", Json::array({payload(withImage("shot-weg.png"))}));
  EXPECT_EQ(answer.error, missingImage());
  EXPECT_TRUE(desktop.actions.empty());
  EXPECT_EQ(desktop.savePanels.size(), 1u);
}

TEST_F(ExportCommands, MarkdownWithAMissingImageKeepsTheExistingFile) {
  fs::path file = out() / "notities.zip";
  writeText(file, "old");
  desktop.savePanels.push_back(file);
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
  EXPECT_NE(desktop.clipboardHtml.find("<section><p>Tekst</p><img src=\"data:image/png;base64,iVBORw0KGgo"),
            std::string::npos);

  desktop.actions.clear();
  answer = call("export:copy", Json::array({payload(withImage("shot-weg.png"))}));
  EXPECT_EQ(answer.error, missingImage());
  EXPECT_TRUE(desktop.actions.empty());
}

}  // namespace
}  // namespace pagelark
