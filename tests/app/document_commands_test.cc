/*
 * Drives the commands the page can call on a document and checks each by its answer, the files in
 * the store and the recorded desktop actions. Most tests share DocumentCommands, whose helpers
 * paste an image or tie one to an original file, as a screenshot import would. A save is the
 * centre: it writes the document, settles noted image deletions and sends remembered originals to
 * the Trash, so tests save and then look at what is still pending. Later groups restore archive
 * entries, read files nested too deeply, and exercise search and the browser extension folder.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include <glib.h>
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "base/base64.h"
#include "base/files.h"
#include "base/texts.h"
#include "image/image_samples.h"
#include "model/document_title.h"
#include "shell/headless/headless_desktop.h"
#include "store/file_size_limit.h"

namespace pagelark {
namespace {

namespace fs = std::filesystem;
using namespace pagelark::testing;

const std::string kUnreadable = "Het bewaarde document kan niet worden gelezen. Pagelark overschrijft het niet.";
const std::string kInvalidImage = "Kies een geldige PNG- of JPEG-afbeelding.";

// The image key is left out when there is no image, because the tests compare this value directly
// with what the store writes.
Json chapterJson(const std::string& id, const std::string& image = "") {
  Json chapter = {{"id", id}, {"html", "<p>" + id + "</p>"}, {"md", id}};
  if (!image.empty()) chapter["image"] = image;
  return chapter;
}

// The quarter is exact in a double, so the time survives writing and reading and can be compared
// for equality.
Json documentJson(Json chapters) { return {{"created", 1700000000000.25}, {"chapters", std::move(chapters)}}; }

// lstat describes the name itself, so a link would give its own time and not that of its target.
timespec modifiedOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  return st.st_mtim;
}

// Sets access and modification time alike, to the nanosecond, and like modifiedOf it does not
// follow a link.
void setModified(const fs::path& path, timespec when) {
  timespec times[2] = {when, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class DocumentCommands : public AppFixture {
 protected:
  // Pastes a real image through the bridge and returns its stored name.
  std::string pasted(const std::string& bytes = makePng()) {
    // A function that returns a value cannot use ASSERT, so a failed paste is recorded by EXPECT
    // and gives an empty name.
    Answer answer = call("image:paste", {base64::encode(bytes)});
    EXPECT_TRUE(answer.result && answer.result->contains("image")) << answer.result.value_or(Json()).dump();
    return answer.result ? answer.result->value("image", "") : "";
  }

  // A screenshot file in the watched folder, imported as an image whose
  // original is remembered for the Trash.
  std::string captured(const std::string& fileName) {
    // The original has to be written before rememberOriginal is called, since its identity is read
    // from the file at that moment. The stored image comes from a separate paste; the call below
    // is what ties the two together.
    fs::path original = dir / "shots" / fileName;
    writeText(original, makePng());
    std::string name = pasted();
    app->rememberOriginal(name, original);
    return name;
  }

  size_t trashCount() const {
    // Counts by prefix, so attempts are included whichever file they were for and whether or not
    // they succeeded.
    return std::count_if(desktop.actions.begin(), desktop.actions.end(),
                         [](const std::string& a) { return a.rfind("trash ", 0) == 0; });
  }
};

TEST_F(DocumentCommands, SaveWithoutADocumentFailsAndSavesNothing) {
  // No args, empty args, and args that are an object: the last counts as an empty array, so none
  // of the three brings a document.
  for (const Json& body : {Json{{"method", "doc:save"}}, Json{{"method", "doc:save"}, {"args", Json::array()}},
                           Json{{"method", "doc:save"}, {"args", {{"created", 1}}}}}) {
    Answer answer = send(body);
    EXPECT_EQ(answer.error, kUnreadable) << body.dump();
  }
  EXPECT_FALSE(fs::exists(store->docFile()));
}

TEST_F(DocumentCommands, SaveOfAnUndecodableDocumentFailsWithTheDecodingError) {
  // In order: null, plain text, a creation time given as text, a chapter without "md", and an
  // image that is a number. The last two show that one bad chapter fails the whole save.
  const Json bad[] = {
      nullptr,
      "text",
      Json{{"created", "1"}, {"chapters", Json::array()}},
      Json{{"created", 1}, {"chapters", {{{"id", "1"}, {"html", ""}}}}},
      Json{{"created", 1}, {"chapters", {{{"id", "1"}, {"html", ""}, {"md", ""}, {"image", 5}}}}},
  };
  for (const Json& arg : bad) {
    Answer answer = call("doc:save", {arg});
    ASSERT_TRUE(answer.error) << arg.dump();
    EXPECT_EQ(*answer.error, decodingError().description()) << arg.dump();
  }
  EXPECT_FALSE(fs::exists(store->docFile()));
}

TEST_F(DocumentCommands, SaveWritesTheDocumentAndAnswersTrue) {
  // A key the document model does not know is accepted but not kept, so it is taken out of the
  // expected value before comparing.
  Json doc = documentJson({chapterJson("a"), chapterJson("b", "shot-x.png")});
  doc["title"] = "ignored";
  Answer answer = call("doc:save", {doc, "extra argument"});
  ASSERT_EQ(answer.result, Json(true)) << answer.error.value_or("");
  doc.erase("title");
  // The file and the document in memory are compared separately, because a save has to bring both
  // to the same state.
  EXPECT_EQ(parseJson(readText(store->docFile())), doc);
  EXPECT_EQ(documentToJson(store->document()), doc);
}

// A save of only the changed chapters gives exactly the file a save of the
// whole document would; one that does not fit the document saved last
// writes nothing, for the page to send the whole document instead.
TEST_F(DocumentCommands, SaveOfChangedChaptersWritesWhatTheWholeDocumentWould) {
  const Json base = documentJson({chapterJson("a"), chapterJson("b", "shot-b.png"), chapterJson("c")});
  Json changedB = chapterJson("b");
  changedB["md"] = "b, langer";
  const std::string stale = makeError(StoreError::staleDocument).description();
  const std::string undecodable = decodingError().description();
  struct Case {
    const char* what;
    // "order" lists the ids of the complete resulting document, while "chapters" carries just the
    // records that differ from the saved one.
    Json change;
    std::optional<Json> saved;  // the whole document it amounts to, or nothing when refused
    std::string error;
  };
  // In the second case the order is c, n, a and only n is sent: c and a come from the saved
  // document, n from the request, and b disappears because the order does not name it. A creation
  // time of 5, or an id x that is neither saved nor sent, means the change belongs to another
  // state and is stale. Records or ids of the wrong form are decoding errors instead.
  const Case cases[] = {
      {"one chapter typed in, its image dropped",
       {{"created", base["created"]}, {"order", {"a", "b", "c"}}, {"chapters", {changedB}}},
       documentJson({chapterJson("a"), changedB, chapterJson("c")}),
       ""},
      {"moved, deleted and added",
       {{"created", base["created"]}, {"order", {"c", "n", "a"}}, {"chapters", {chapterJson("n")}}},
       documentJson({chapterJson("c"), chapterJson("n"), chapterJson("a")}),
       ""},
      {"nothing changed",
       {{"created", base["created"]}, {"order", {"a", "b", "c"}}, {"chapters", Json::array()}},
       base,
       ""},
      {"an id twice, which the page never sends",
       {{"created", base["created"]}, {"order", {"a", "c", "a"}}, {"chapters", Json::array()}},
       documentJson({chapterJson("a"), chapterJson("c"), chapterJson("a")}),
       ""},
      {"another document", {{"created", 5.0}, {"order", {"a"}}, {"chapters", Json::array()}}, std::nullopt, stale},
      {"a chapter neither saved nor sent",
       {{"created", base["created"]}, {"order", {"a", "x"}}, {"chapters", Json::array()}},
       std::nullopt,
       stale},
      {"an undecodable record",
       {{"created", base["created"]}, {"order", {"a"}}, {"chapters", {{{"id", "a"}, {"html", ""}}}}},
       std::nullopt,
       undecodable},
      {"an id that is no text",
       {{"created", base["created"]}, {"order", {1}}, {"chapters", Json::array()}},
       std::nullopt,
       undecodable},
      {"no order", {{"created", base["created"]}, {"chapters", Json::array()}}, std::nullopt, undecodable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Saved again for each case, because an accepted change has replaced the document the next
    // case builds on.
    ASSERT_EQ(call("doc:save", {base}).result, Json(true));
    std::string before = readText(store->docFile());
    Answer answer = call("doc:saveChapters", {c.change, "Titel"});
    if (c.saved) {
      ASSERT_EQ(answer.result, Json(true)) << answer.error.value_or("");
      EXPECT_EQ(parseJson(readText(store->docFile())), *c.saved);
      EXPECT_EQ(documentToJson(store->document()), *c.saved);
      // The second argument of the call is the title, which is stored next to the document and
      // read back from the current folder.
      EXPECT_EQ(readDocumentTitle(store->currentFolder()), "Titel");
    } else {
      EXPECT_EQ(answer.error, c.error);
      // The raw text is compared, so a refusal may not even rewrite the file with equal content.
      EXPECT_EQ(readText(store->docFile()), before);
    }
  }
}

// The chapters a change leaves as they were are taken from the saved
// document for the write; when the write fails they must all still be
// there, for the next save.
TEST_F(DocumentCommands, AFailedSaveOfChangedChaptersKeepsTheSavedDocumentWhole) {
  const Json base = documentJson({chapterJson("a"), chapterJson("b", "shot-b.png"), chapterJson("c")});
  ASSERT_EQ(call("doc:save", {base}).result, Json(true));
  const std::string before = readText(store->docFile());
  Json longer = chapterJson("b");
  longer["md"] = std::string(2000, 'x');
  // The limit lives inside the lambda, so it is lifted before the test reads the file and saves
  // again.
  Answer answer = [&] {
    // The limit is the size of the file as it stands. The new chapter adds 2,000 characters, so
    // writing it must run into EFBIG.
    FileSizeLimit limit(before.size());
    return call("doc:saveChapters",
                {Json{{"created", base["created"]}, {"order", {"a", "b", "c"}}, {"chapters", {longer}}}});
  }();
  EXPECT_EQ(answer.error, posixError(EFBIG).description());
  EXPECT_EQ(readText(store->docFile()), before);
  EXPECT_EQ(documentToJson(store->document()), base);

  // This change sends no records at all. It can succeed only if a, b and c, with b's image, are
  // still in the saved document after the failure.
  answer = call("doc:saveChapters",
                {Json{{"created", base["created"]}, {"order", {"c", "a", "b"}}, {"chapters", Json::array()}}});
  ASSERT_EQ(answer.result, Json(true)) << answer.error.value_or("");
  const Json moved = documentJson({chapterJson("c"), chapterJson("a"), chapterJson("b", "shot-b.png")});
  EXPECT_EQ(parseJson(readText(store->docFile())), moved);
}

TEST_F(DocumentCommands, FailedSaveReportsTheSystemsErrorAndKeepsPendingOriginals) {
  std::string name = captured("a.png");
  // An empty document is saved first, so that there is a file whose size sets the limit and whose
  // text can be compared.
  ASSERT_EQ(call("doc:save", {documentJson(Json::array())}).result, Json(true));
  const std::string before = readText(store->docFile());
  Answer answer = [&] {
    FileSizeLimit limit(before.size());
    // The 2,000 characters stand in the id, the HTML and the Markdown, far beyond the size of the
    // empty document. The chapter names the captured image, so a save that went through would have
    // trashed the original.
    return call("doc:save", {documentJson({chapterJson(std::string(2000, 'x'), name)})});
  }();
  EXPECT_EQ(answer.error, posixError(EFBIG).description());
  EXPECT_EQ(readText(store->docFile()), before);
  // The entry must outlive the failure: a later save that succeeds still has to find it.
  EXPECT_EQ(app->pendingTrash().count(name), 1u);
  EXPECT_TRUE(fs::exists(dir / "shots/a.png"));
  EXPECT_EQ(trashCount(), 0u);
}

TEST_F(DocumentCommands, SavedOriginalsGoToTheTrashOnceAndOnlyWhenUnchanged) {
  std::string first = captured("first.png"), second = captured("second.png");
  std::string notSaved = captured("later.png");
  std::string plain = pasted();  // imported without remembering an original

  // The chapters mix the cases: two images with an original, one chapter without an image, and one
  // image that was pasted without an original.
  Json doc =
      documentJson({chapterJson("1", first), chapterJson("2"), chapterJson("3", second), chapterJson("4", plain)});
  ASSERT_EQ(call("doc:save", {doc}).result, Json(true));
  // The originals go in the order of their chapters, which is not guaranteed by the names alone.
  EXPECT_EQ(desktop.actions, (std::vector<std::string>{"trash " + (dir / "shots/first.png").string(),
                                                       "trash " + (dir / "shots/second.png").string()}));
  EXPECT_FALSE(fs::exists(dir / "shots/first.png"));
  EXPECT_FALSE(fs::exists(dir / "shots/second.png"));
  EXPECT_TRUE(fs::exists(dir / "shots/later.png")) << "its chapter was never saved";
  EXPECT_EQ(app->pendingTrash().size(), 1u);
  EXPECT_EQ(app->pendingTrash().count(notSaved), 1u);

  // Their entries were removed by the first save, so saving the same document again finds nothing
  // to do.
  ASSERT_EQ(call("doc:save", {doc}).result, Json(true));
  EXPECT_EQ(trashCount(), 2u) << "a second save does nothing more";
}

TEST_F(DocumentCommands, AnOriginalThatChangedAfterImportStaysAndLosesItsEntry) {
  struct Case {
    // Each change is made between the import and the save. The save has to succeed every time,
    // drop the entry and leave whatever then stands at the path alone.
    const char* what;
    std::function<void(const fs::path&)> change;
    bool fileRemains;
  } cases[] = {
      {"appended to", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "x"; }, true},
      {"rewritten within the same second, same size",
       [](const fs::path& p) {
         // The time is read before the file is rewritten, since writing moves it.
         timespec t = modifiedOf(p);
         std::string bytes = readText(p);
         // Flipping the lowest bit of the last byte changes the content and keeps the size.
         bytes.back() ^= 1;
         writeText(p, bytes);
         // One nanosecond later. The remainder keeps the value below a second: 999,999,999 becomes
         // 0, where a plain addition would give a number utimensat rejects.
         t.tv_nsec = (t.tv_nsec + 1) % 1000000000;
         setModified(p, t);
       },
       true},
      {"touched to an earlier time",
       [](const fs::path& p) {
         setModified(p, timespec{1000, 0});
       },
       true},
      {"rewritten in place with its size and time put back",
       [](const fs::path& p) {
         timespec t = modifiedOf(p);
         std::string bytes = readText(p);
         bytes.back() ^= 1;
         writeText(p, bytes);
         // Size and modification time are now what they were at the import, so comparing just
         // those two would take the file for unchanged.
         setModified(p, t);
       },
       true},
      {"replaced by another file of equal size and time",
       [](const fs::path& p) {
         timespec t = modifiedOf(p);
         fs::path other = p.string() + ".new";
         // The copy has the same bytes, size and time but is another file on disk, so only the
         // file's own identity tells them apart once it is renamed over the original.
         writeText(other, readText(p));
         setModified(other, t);
         fs::rename(other, p);
       },
       true},
      {"deleted by the user", [](const fs::path& p) { fs::remove(p); }, false},
      {"replaced by a folder",
       [](const fs::path& p) {
         // A folder takes over the name. It must not be trashed in the place of the file that was
         // remembered.
         fs::remove(p);
         fs::create_directory(p);
       },
       true},
  };
  int i = 0;
  for (const Case& c : cases) {
    // A fresh name for each case keeps the leftovers of one change from affecting the next.
    std::string file = "shot" + std::to_string(i++) + ".png";
    std::string name = captured(file);
    c.change(dir / "shots" / file);
    Answer answer = call("doc:save", {documentJson({chapterJson("1", name)})});
    EXPECT_EQ(answer.result, Json(true)) << c.what;
    // The entry goes even where the file stays, so later saves do not look at this original again.
    EXPECT_EQ(app->pendingTrash().count(name), 0u) << c.what;
    EXPECT_EQ(fs::exists(dir / "shots" / file), c.fileRemains) << c.what;
  }
  EXPECT_EQ(trashCount(), 0u);
}

TEST_F(DocumentCommands, ATrashFailureIsIgnored) {
  std::string name = captured("a.png");
  // The desktop records the request and then reports this error, so the attempt is counted
  // although it failed.
  desktop.trashWith = [](const Desktop::Path&) -> Status { return posixError(EACCES); };
  Answer answer = call("doc:save", {documentJson({chapterJson("1", name)})});
  EXPECT_EQ(answer.result, Json(true));
  EXPECT_EQ(trashCount(), 1u);
  // A failed attempt is not kept for another try at the next save.
  EXPECT_TRUE(app->pendingTrash().empty());
}

TEST_F(DocumentCommands, AnOriginalThatCannotBeReadIsNotRemembered) {
  // Without the file there is no identity to compare with later, so remembering it would be of no
  // use and no entry is made.
  app->rememberOriginal("shot-1.png", dir / "shots/missing.png");
  EXPECT_TRUE(app->pendingTrash().empty());
  writeText(dir / "shots/here.png", "12345");
  app->rememberOriginal("shot-2.png", dir / "shots/here.png");
  ASSERT_EQ(app->pendingTrash().count("shot-2.png"), 1u);
  const auto& entry = app->pendingTrash().at("shot-2.png");
  EXPECT_EQ(entry.original, dir / "shots/here.png");
  // "12345" is five bytes.
  EXPECT_EQ(entry.identity.size, 5);
}

TEST_F(DocumentCommands, NewDocumentAnswersTheFreshDocumentAndKeepsPendingOriginals) {
  std::string name = captured("a.png");
  ASSERT_EQ(call("doc:save", {documentJson({chapterJson("1")})}).result, Json(true));
  Answer answer = call("doc:new");
  ASSERT_TRUE(answer.result) << answer.error.value_or("");
  EXPECT_EQ((*answer.result)["chapters"], Json::array());
  EXPECT_TRUE((*answer.result)["created"].is_number());
  // The answer is the store's own current document, so the page and the store start from the same
  // creation time.
  EXPECT_EQ(*answer.result, documentToJson(store->document()));
  // The captured image was not in the saved document, so its original is still waiting for a save
  // that holds it.
  EXPECT_EQ(app->pendingTrash().count(name), 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(store->archiveFolder()), fs::directory_iterator()), 1);
}

TEST_F(DocumentCommands, NewDocumentFailureIsReported) {
  ASSERT_EQ(call("doc:save", {documentJson({chapterJson("1")})}).result, Json(true));
  fs::remove_all(store->archiveFolder());
  // A plain file where the archive folder belongs makes moving the old document there fail with
  // ENOTDIR.
  writeText(store->archiveFolder(), "not a folder");
  Answer answer = call("doc:new");
  EXPECT_EQ(answer.error, posixError(ENOTDIR).description());
}

TEST_F(DocumentCommands, PasteDecodesStrictBase64AndReportsRefusalsInItsResult) {
  const std::string png = makePng(), jpeg = makeJpeg();
  const std::string png64 = base64::encode(png);
  struct Case {
    const char* what;
    Json args;
    // An extension that is absent, null or a number counts as "png". It is not derived from the
    // content: JPEG bytes sent without an extension are stored under a ".png" name. "JPEG" is
    // accepted and ends as "jpg", while "gif" is refused although the bytes are a good PNG.
    std::optional<std::string> storedExt;  // nothing: answered {"error": ...}
  } cases[] = {
      {"no extension", {png64}, "png"},
      {"jpg", {base64::encode(jpeg), "jpg"}, "jpg"},
      {"JPEG is passed on to the store", {base64::encode(jpeg), "JPEG"}, "jpg"},
      {"a number as extension", {png64, 7}, "png"},
      {"null as extension", {png64, nullptr}, "png"},
      {"jpeg bytes named png", {base64::encode(jpeg)}, "png"},
      {"text bytes", {base64::encode("not an image at all")}, std::nullopt},
      {"empty bytes", {""}, std::nullopt},
      {"gif extension", {png64, "gif"}, std::nullopt},
  };
  for (const Case& c : cases) {
    Answer answer = call("image:paste", c.args);
    // A refused image is still a result, with the reason inside it. Only base64 that cannot be
    // used fails the call itself.
    ASSERT_TRUE(answer.result) << c.what << ": " << answer.error.value_or("");
    if (c.storedExt) {
      std::string name = answer.result->value("image", "");
      EXPECT_EQ(answer.result->size(), 1u) << c.what;
      EXPECT_EQ(files::extensionOf(name), *c.storedExt) << c.what;
      // The stored bytes are those that were sent, without being encoded anew.
      EXPECT_EQ(readText(store->imagesFolder() / name), base64::decode(c.args[0].get<std::string>()).value());
    } else {
      EXPECT_EQ(*answer.result, Json({{"error", kInvalidImage}})) << c.what;
    }
  }
}

TEST_F(DocumentCommands, ClipboardPasteStoresTheClipboardsImage) {
  struct Case {
    const char* what;
    std::optional<std::string> clipboard;
    bool stored;  // otherwise answered null (no image) or {"error": ...}
  } cases[] = {
      {"a PNG", makePng(), true},
      {"no image on the clipboard", std::nullopt, false},
      {"bytes the store refuses", std::string("not an image"), false},
  };
  for (const Case& c : cases) {
    // The three outcomes have three forms of answer: the stored name, null when there is no image
    // to paste, and an error object when the bytes are refused.
    desktop.clipboardImage = c.clipboard;
    Answer answer = call("clipboard:paste");
    ASSERT_TRUE(answer.result) << c.what << ": " << answer.error.value_or("");
    if (c.stored) {
      std::string name = answer.result->value("image", "");
      EXPECT_EQ(files::extensionOf(name), "png") << c.what;
      EXPECT_EQ(readText(store->imagesFolder() / name), *c.clipboard) << c.what;
    } else if (c.clipboard) {
      EXPECT_EQ(*answer.result, Json({{"error", kInvalidImage}})) << c.what;
    } else {
      EXPECT_TRUE(answer.result->is_null()) << c.what;
    }
  }
}

TEST_F(DocumentCommands, PasteWithUnusableBase64FailsTheCall) {
  const std::string png64 = base64::encode(makePng());
  // After the missing and non-text arguments come texts that a lenient decoder might accept: one
  // with a data URL prefix, one with a line break inside, one with a trailing space, and one that
  // lacks its last character, so its length is no longer a multiple of four.
  const Json bad[] = {
      Json::array(),
      {nullptr},
      {42},
      {"data:image/png;base64," + png64},
      {png64.substr(0, 8) + "\n" + png64.substr(8)},
      {png64 + " "},
      {png64.substr(0, png64.size() - 1)},
  };
  for (const Json& args : bad) {
    Answer answer = call("image:paste", args);
    EXPECT_EQ(answer.error, kInvalidImage) << args.dump().substr(0, 60);
  }
  EXPECT_TRUE(fs::is_empty(store->imagesFolder()));
}

TEST_F(DocumentCommands, DeleteNotesValidNamesAndAlwaysAnswersTrue) {
  std::string name = pasted();
  // No name, a number and a path that leaves the folder are all answered with true, but the set
  // below holds nothing except the valid name.
  for (const Json& args : {Json::array(), Json{5}, Json{"../doc.json"}, Json{name}}) {
    EXPECT_EQ(call("image:delete", args).result, Json(true)) << args.dump();
  }
  EXPECT_EQ(store->pendingDeletes(), std::set<std::string>{name});
  // The deletion was just noted so far. This save, of a document that does not use the image, is
  // what carries it out.
  ASSERT_EQ(call("doc:save", {documentJson(Json::array())}).result, Json(true));
  EXPECT_FALSE(fs::exists(store->imagesFolder() / name));
}

// The answer is true whether or not something was opened, so the recorded actions are what tells
// the cases apart. The scheme is compared as written: "HTTPS" and "Http" are refused although they
// mean the same, and the space inside a host name makes an address invalid.
TEST_F(DocumentCommands, UrlOpenOpensOnlyWebAddressesAsWritten) {
  struct Case {
    Json args;
    bool opens;
  } cases[] = {
      {{"https://example.com/a?b=c#d"}, true},
      {{"http://127.0.0.1:8080/"}, true},
      {{"HTTPS://EXAMPLE.COM/"}, false},
      {{"Http://example.com/"}, false},
      {{"ftp://example.com/file"}, false},
      {{"mailto:someone@example.com"}, false},
      {{"file:///etc/passwd"}, false},
      {{"javascript:alert(1)"}, false},
      {{"not a url"}, false},
      {{"https://exa mple.com/"}, false},
      {{""}, false},
      {{7}, false},
      {Json::array(), false},
  };
  for (const Case& c : cases) {
    desktop.actions.clear();
    EXPECT_EQ(call("url:open", c.args).result, Json(true)) << c.args.dump();
    if (c.opens) {
      EXPECT_EQ(desktop.actions, (std::vector<std::string>{"openURL " + c.args[0].get<std::string>()}));
    } else {
      EXPECT_TRUE(desktop.actions.empty()) << c.args.dump();
    }
  }
}

TEST_F(DocumentCommands, ImageOpenAndCopyGoOnlyThroughValidImageNames) {
  std::string name = pasted();
  const fs::path file = store->imagesFolder() / name;
  // "x.gif" is a plain file name, but not of a kind the store keeps, so it is turned away like the
  // path that leaves the folder.
  for (const Json& args : {Json::array(), Json{3}, Json{"../doc.json"}, Json{"x.gif"}}) {
    EXPECT_EQ(call("image:open", args).result, Json(true));
    // Copying reports a failure in its result, whereas opening answers true even when nothing was
    // opened.
    EXPECT_EQ(call("image:copy", args).result, Json({{"ok", false}}));
  }
  EXPECT_TRUE(desktop.actions.empty());

  EXPECT_EQ(call("image:open", {name}).result, Json(true));
  EXPECT_EQ(call("image:copy", {name}).result, Json({{"ok", true}}));
  EXPECT_EQ(desktop.actions,
            (std::vector<std::string>{"openFile " + file.string(), "clipboardImage " + file.string()}));

  // The clipboard gets the stored bytes, read here.
  EXPECT_EQ(desktop.clipboardImage, testing::readText(file));

  // Here the name and the file are good and the desktop itself refuses the image; the page gets
  // the same answer as for an invalid name.
  desktop.refuseClipboardImage = true;
  EXPECT_EQ(call("image:copy", {name}).result, Json({{"ok", false}}));
}

// A link in the images folder, named like an image, is neither opened nor
// copied: what it points at never reaches another application.
TEST_F(DocumentCommands, ImageOpenAndCopyRefuseALink) {
  // The target holds the bytes of a real image, so the refusal below cannot be due to its content.
  testing::writeText(dir / "secret.png", testing::readText(store->imagesFolder() / pasted()));
  fs::create_symlink(dir / "secret.png", store->imagesFolder() / "shot-link.png");
  desktop.actions.clear();
  EXPECT_EQ(call("image:open", {"shot-link.png"}).result, Json(true));
  EXPECT_EQ(call("image:copy", {"shot-link.png"}).result, Json({{"ok", false}}));
  EXPECT_TRUE(desktop.actions.empty());
}

TEST_F(DocumentCommands, SettingsSetTakesAnObjectAndAnswersTheSettingsInForce) {
  // The cases build on one another. The second switches the setting on; a text in place of the
  // object, and then "no" in place of a boolean, leave it on; the last switches it off and drops
  // the extra key.
  struct Case {
    Json args;
    Json expected;
  } cases[] = {
      {Json::array(), {{"trashOriginals", false}}},
      {{{{"trashOriginals", true}}}, {{"trashOriginals", true}}},
      {{"trashOriginals"}, {{"trashOriginals", true}}},
      {{{{"trashOriginals", "no"}}}, {{"trashOriginals", true}}},
      {{{{"trashOriginals", false}, {"extra", 1}}}, {{"trashOriginals", false}}},
  };
  for (const Case& c : cases) {
    // The file is removed before each call and the value still carries over, so it comes from
    // memory. It also shows that the file is written even when nothing changed.
    fs::remove(store->settingsFile());
    Answer answer = call("settings:set", c.args);
    EXPECT_EQ(answer.result, c.expected) << c.args.dump();
    EXPECT_EQ(parseJson(readText(store->settingsFile())), c.expected) << c.args.dump();
  }
  fs::remove(store->settingsFile());
  // A folder with something in it cannot be replaced by the settings file, which forces the write
  // to fail.
  fs::create_directories(store->settingsFile() / "blocker");
  Answer failed = call("settings:set", {{{"trashOriginals", true}}});
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(*failed.error, posixError(EISDIR).description());
}

TEST_F(DocumentCommands, ArchiveWindowAndQuitAskTheDesktopAndAnswerTrue) {
  EXPECT_EQ(call("archive:open", {"ignored"}).result, Json(true));
  EXPECT_EQ(call("window:hide").result, Json(true));
  EXPECT_EQ(call("app:quit").result, Json(true));
  // The page is asked to save what it holds first; its answer ends the app.
  EXPECT_EQ(desktop.actions, (std::vector<std::string>{"openFile " + store->archiveFolder().string(), "hideWindow"}));
  ASSERT_FALSE(page.events.empty());
  EXPECT_EQ(page.events.back()["name"], "doc:flush");
  // This is how the page reports that it has saved, and it releases the quit that was waiting.
  EXPECT_EQ(call("doc:flushed").result, Json(true));
  EXPECT_EQ(desktop.actions,
            (std::vector<std::string>{"openFile " + store->archiveFolder().string(), "hideWindow", "quit"}));
}

TEST_F(DocumentCommands, QuitWaitsForThePageOnlyWhileOneListensAndNotForever) {
  struct Case {
    const char* what;
    bool pageReady;
    std::chrono::milliseconds atMost;
  } cases[] = {
      {"no page listening: at once", false, std::chrono::milliseconds(500)},
      {"a page that never answers: after the bound", true, PageFlush::maxWait + std::chrono::seconds(2)},
  };
  for (const Case& c : cases) {
    desktop.actions.clear();
    // The second argument says whether the page is listening. When it is not, there is nothing to
    // wait for.
    app->setPage(&page, c.pageReady);
    auto start = loop.now();
    app->requestQuit();
    pumpUntil([&] { return !desktop.actions.empty(); }, true);
    auto took = loop.now() - start;
    EXPECT_EQ(desktop.actions, std::vector<std::string>{"quit"}) << c.what;
    EXPECT_LE(took, c.atMost) << c.what;
    if (c.pageReady) {
      // The lower bound proves that the quit did wait; 50 ms of slack allows for a timer that
      // fires slightly early. The upper bound of two seconds more keeps a silent page from holding
      // the app open.
      EXPECT_GE(took, PageFlush::maxWait - std::chrono::milliseconds(50)) << c.what;
    }
  }
}

TEST_F(DocumentCommands, EventsWaitUntilThePageAsksForInitAndUnsavedShotsAreAnnouncedAgain) {
  fs::path original = dir / "shots/a.png";
  writeText(original, makePng());
  // The page is there but has not asked for "init", so events have to be held back for it.
  app->setPage(&page, false);
  importAndSettle(original, "https://example.org/", "Voorbeeld");
  app->emit("speech:progress", 0.5);
  EXPECT_TRUE(page.events.empty()) << "nothing reaches a page that is not listening";

  auto names = [&] {
    std::vector<std::string> out;
    for (const Json& e : page.events) out.push_back(e["name"]);
    return out;
  };
  ASSERT_TRUE(call("init").result);
  // The held events arrive in the order in which they occurred.
  EXPECT_EQ(names(), (std::vector<std::string>{"shot:new", "speech:progress"}));
  std::string image = page.events[0]["payload"]["image"];

  // The page reloads before it saved: the screenshot is announced again.
  page.events.clear();
  // Says that the page's state is gone, so events wait for the next "init" again. Just the
  // screenshot is repeated: it would otherwise be lost, while the old progress value is not sent a
  // second time.
  app->pageLost();
  ASSERT_TRUE(call("init").result);
  EXPECT_EQ(names(), std::vector<std::string>{"shot:new"});
  EXPECT_EQ(page.events[0]["payload"]["image"], image);

  // Once a saved document holds it, it is not announced again.
  ASSERT_EQ(call("doc:save", {documentJson({chapterJson("1", image)})}).result, Json(true));
  page.events.clear();
  app->pageLost();
  ASSERT_TRUE(call("init").result);
  EXPECT_TRUE(page.events.empty());
}

TEST_F(DocumentCommands, AStaleSaveAfterANewDocumentIsRefusedAndTrashesNothing) {
  store->setSettings(Json{{"trashOriginals", true}}).value();
  ASSERT_EQ(call("doc:save", {documentJson({chapterJson("old text")})}).result, Json(true));
  // The creation time tells one document from another. It is kept here to build a save that
  // belongs to the document being replaced.
  double oldCreated = store->document().created;
  fs::path original = dir / "shots/a.png";
  writeText(original, makePng());
  importAndSettle(original);
  std::string image = page.events.back()["payload"]["image"];

  Answer fresh = call("doc:new");
  ASSERT_TRUE(fresh.result) << fresh.error.value_or("");
  // The screenshot the page had not saved moved along and is announced again.
  EXPECT_TRUE(fs::is_regular_file(store->imagesFolder() / image));
  EXPECT_EQ(page.events.back()["name"], "shot:new");
  EXPECT_EQ(page.events.back()["payload"]["image"], image);
  // Read after the new document exists, so it can be shown that the refused save leaves this file
  // as it is.
  const std::string newDoc = readText(store->docFile());

  // What a page would send if it had not yet noticed the new document: the old text, the old
  // creation time and the image that has moved along.
  Json stale = documentJson({chapterJson("old text"), chapterJson("2", image)});
  stale["created"] = oldCreated;
  Answer answer = call("doc:save", {stale});
  EXPECT_EQ(answer.error, std::string(texts::staleDocument));
  EXPECT_EQ(readText(store->docFile()), newDoc);
  // The refused document does name the image, but nothing was written, so the original must not
  // go.
  EXPECT_EQ(trashCount(), 0u);
  EXPECT_TRUE(fs::exists(original));

  // The new document with the chapter saves, and only then the original goes.
  Json current = (*fresh.result);
  // Built from the answer to doc:new, so it carries the creation time that the store now expects.
  current["chapters"] = Json::array({chapterJson("2", image)});
  ASSERT_EQ(call("doc:save", {current}).result, Json(true));
  EXPECT_EQ(trashCount(), 1u);
}

TEST_F(DocumentCommands, AnOriginalWhoseStoredCopyIsGoneStays) {
  std::string name = captured("a.png");
  // With the stored copy gone, the original is the last copy of the picture, so the save must
  // leave it although the chapter names the image.
  fs::remove(store->imagesFolder() / name);
  ASSERT_EQ(call("doc:save", {documentJson({chapterJson("1", name)})}).result, Json(true));
  EXPECT_EQ(trashCount(), 0u);
  EXPECT_TRUE(fs::exists(dir / "shots/a.png"));
}

// The whole road through the real freedesktop Trash: a remembered original
// moves into the Trash of a private data folder, with its trash info.
TEST(HeadlessDesktopTrash, SavedOriginalGoesToTheFreedesktopTrash) {
  TempDir dir;
  fs::create_directories(dir / "home/.local/share");
  // GLib reads these folders once per process and then keeps them, so they have to be set before
  // its first use. If another test came first the check below fails, and skipping keeps this one
  // out of the real Trash.
  g_setenv("HOME", (dir / "home").c_str(), TRUE);
  g_setenv("XDG_DATA_HOME", (dir / "home/.local/share").c_str(), TRUE);
  if (fs::path(g_get_user_data_dir()) != dir / "home/.local/share" || fs::path(g_get_home_dir()) != dir / "home") {
    GTEST_SKIP() << "this process read its data folder before the test could move it";
  }
  AppStore::Options options;
  options.root = dir / "root";
  auto store = AppStore::open(options);
  ASSERT_TRUE(store.ok());
  // Takes the lines the headless desktop writes, so they do not mix with the test's own output.
  std::FILE* sink = std::tmpfile();
  JsonLineWriter out(sink);
  HeadlessDesktop desktop(out);
  ManualEventLoop loop;
  NativeApp app(loop, desktop, *store, {});
  writeText(dir / "shots/Screenshot.png", makePng());
  auto name = (*store)->importImage(makePng(), "png");
  ASSERT_TRUE(name.ok());
  app.rememberOriginal(*name, dir / "shots/Screenshot.png");

  Answer answer;
  // handle is called directly and not through receive, so the answer is there on the next line
  // without running the loop.
  app.handle("doc:save", Json{documentJson({chapterJson("1", *name)})}, Reply([&](const Json* r, const std::string* e) {
               ++answer.count;
               if (r) answer.result = *r;
               if (e) answer.error = *e;
             }));
  ASSERT_EQ(answer.result, Json(true)) << answer.error.value_or("");
  EXPECT_FALSE(fs::exists(dir / "shots/Screenshot.png"));
  // The Trash has two parts: the file under "files", and under "info" a record of where it came
  // from, which is what allows it to be put back.
  EXPECT_EQ(readText(dir / "home/.local/share/Trash/files/Screenshot.png"), makePng());
  std::string info = readText(dir / "home/.local/share/Trash/info/Screenshot.png.trashinfo");
  EXPECT_NE(info.find("Path=" + (dir / "shots/Screenshot.png").string()), std::string::npos) << info;
  std::fclose(sink);
}

}  // namespace
}  // namespace pagelark

namespace pagelark {
namespace {

// Has no members of its own; it gives these tests the helpers above under a separate name.
class RestoreWithWaitingShots : public DocumentCommands {};

// A screenshot announced but not yet in a saved document moves along into
// the restored document, whatever the current one held, and is announced
// again, so the chapter the page then saves has its image.
TEST_F(RestoreWithWaitingShots, TheScreenshotMovesAlongAndIsAnnouncedAgain) {
  struct Case {
    const char* what;
    bool currentHasContent;
  };
  for (const Case c : {Case{"an empty current document", false}, Case{"a current document with text", true}}) {
    SCOPED_TRACE(c.what);
    // An archive entry to restore.
    ASSERT_EQ(call("doc:save", {documentJson({chapterJson("archived text")})}).result, Json(true));
    // Starting a new document moves the one just saved into the archive, which is how the entry to
    // restore comes about.
    Answer fresh = call("doc:new");
    ASSERT_TRUE(fresh.result);
    if (c.currentHasContent) {
      Json current = *fresh.result;
      current["chapters"] = Json::array({chapterJson("current text")});
      ASSERT_EQ(call("doc:save", {current}).result, Json(true));
    }
    Answer listed = call("archive:list");
    ASSERT_TRUE(listed.result && !listed.result->empty());
    std::string id = (*listed.result)[0]["id"];

    // The case's text serves as the file name, so the two rounds do not share an original.
    fs::path original = dir / "shots" / (std::string(c.what) + ".png");
    writeText(original, makePng());
    page.events.clear();
    importAndSettle(original);
    ASSERT_EQ(page.events.back()["name"], "shot:new");
    std::string image = page.events.back()["payload"]["image"];

    page.events.clear();
    Answer restored = call("archive:restore", {id});
    ASSERT_TRUE(restored.result) << restored.error.value_or("");
    // Restoring replaces the current document, yet the waiting image has to be in the images
    // folder that is current afterwards.
    EXPECT_TRUE(fs::is_regular_file(store->imagesFolder() / image));
    ASSERT_FALSE(page.events.empty());
    EXPECT_EQ(page.events.back()["name"], "shot:new");
    EXPECT_EQ(page.events.back()["payload"]["image"], image);

    // Acts as the page does after the announcement: it adds a chapter with the image to the
    // restored document and saves that.
    Json doc = (*restored.result)["doc"];
    doc["chapters"].push_back(chapterJson("shot", image));
    EXPECT_EQ(call("doc:save", {doc}).result, Json(true));
  }
}

// Reading an archived document takes seconds when it is large: the entry
// is read on a worker while the main loop answers other calls, and what
// they change meanwhile is kept.
TEST_F(RestoreWithWaitingShots, TheEntryIsReadOnAWorkerWhileTheLoopGoesOn) {
  ASSERT_EQ(call("doc:save", {documentJson({chapterJson("archived text")})}).result, Json(true));
  ASSERT_TRUE(call("doc:new").result);
  Answer listed = call("archive:list");
  ASSERT_TRUE(listed.result && listed.result->size() == 1u);
  std::string id = (*listed.result)[0]["id"];

  Answer restored;
  // Sent with receive, and the loop is then run by hand, so the test can stop at the point where
  // the entry is still being read.
  app->receive(Json{{"method", "archive:restore"}, {"args", {id}}},
               Reply([&](const Json* result, const std::string* error) {
                 ++restored.count;
                 if (result) restored.result = *result;
                 if (error) restored.error = *error;
               }));
  // Runs what is ready on the main loop but not the worker, which is why a job is still pending
  // below.
  loop.runReady();
  EXPECT_EQ(restored.count, 0) << "answered on the main loop";
  EXPECT_GE(loop.pendingWorkers(), 1u);

  // The loop is free: a save of the current document goes through.
  Json current = documentJson({chapterJson("written meanwhile")});
  // The current document's own creation time is needed, or this save would be refused as stale.
  current["created"] = store->document().created;
  EXPECT_EQ(call("doc:save", {current}).result, Json(true));
  EXPECT_EQ(restored.count, 0);

  pumpUntil([&] { return restored.count > 0; });
  ASSERT_TRUE(restored.result) << restored.error.value_or("");
  EXPECT_EQ((*restored.result)["doc"]["chapters"][0]["md"], "archived text");
  EXPECT_EQ(store->document().chapters.at(0).md, "archived text");
  // What was saved meanwhile went into the archive in its place.
  listed = call("archive:list");
  // Still one entry: the restored one left the archive and the document that was current took its
  // place. Its text must be the one saved while the restore was under way, not the one from before
  // it.
  ASSERT_TRUE(listed.result && listed.result->size() == 1u);
  Answer kept = call("archive:get", {(*listed.result)[0]["id"]});
  ASSERT_TRUE(kept.result) << kept.error.value_or("");
  EXPECT_NE(kept.result->dump().find("written meanwhile"), std::string::npos);
  // A second restore of the entry that has gone finds nothing.
  EXPECT_EQ(call("archive:restore", {id}).error,
            call("archive:restore", {"1797400000-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"}).error);
}

}  // namespace
}  // namespace pagelark

#include "search/document_corpus.h"

namespace pagelark {
namespace {

// Sixty thousand levels and then another key: the text that crashed every
// start, in an archive entry, the current document or the settings.
std::string deepJson() {
  // The "chapters" key stands behind the nesting, so a reader has to get past 60,000 levels before
  // it has a complete document.
  return "{\"created\":1,\"x\":" + std::string(60000, '[') + std::string(60000, ']') + ",\"chapters\":[]}";
}

class DeeplyNestedFiles : public DocumentCommands {};

TEST_F(DeeplyNestedFiles, AnArchiveEntryIsListedUnreadableAndLeftOutOfTheSearch) {
  const std::string entry = "1797400000-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
  writeText(store->archiveFolder() / entry / "doc.json", deepJson());
  Answer listed = call("archive:list");
  ASSERT_TRUE(listed.result);
  ASSERT_EQ(listed.result->size(), 1u);
  EXPECT_EQ((*listed.result)[0]["id"], entry);
  EXPECT_EQ((*listed.result)[0]["unreadable"], true);
  // The document cannot be read, so the time comes from the entry's name: its leading 1797400000
  // counts seconds, times 1,000 for the milliseconds used here.
  EXPECT_EQ((*listed.result)[0]["created"], 1797400000000.0);
  EXPECT_EQ(call("archive:get", {entry}).error, kUnreadable);
  // The search index skips the entry, and the query below still has to succeed with it in the
  // archive.
  EXPECT_FALSE(search::loadIndexedDocument(store->root(), entry));
  Answer found = call("search:query", {"iets"});
  EXPECT_TRUE(found.result) << found.error.value_or("");
}

TEST(DeeplyNestedStoreFiles, TheCurrentDocumentIsUnreadableAndTheSettingsAreTheDefaults) {
  testing::TempDir dir;
  // Written before the store is opened, since that is when the settings are read.
  writeText(dir / "root" / "settings.json",
            "{\"trashOriginals\":true,\"x\":" + std::string(60000, '[') + std::string(60000, ']') + "}");
  std::shared_ptr<AppStore> store = testing::openStore(dir / "root");
  ASSERT_TRUE(store);
  // The file does say true, but a file that cannot be read as a whole is not used in part.
  EXPECT_FALSE(store->settings().trashOriginals);

  writeText(dir / "root" / "current" / "doc.json", deepJson());
  // Lets go of the first store, so the next open reads the document from disk again.
  store.reset();
  AppStore::Options options;
  options.root = dir / "root";
  auto opened = AppStore::open(options);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().description(), kUnreadable);
  // Failing to open must not replace or repair the file; its content is still exactly what was
  // written.
  EXPECT_EQ(readText(dir / "root" / "current" / "doc.json"), deepJson());
}

}  // namespace
}  // namespace pagelark

#include "ports/browser_link.h"

namespace pagelark {
namespace {

using namespace pagelark::testing;

class LinkAndSearchCommands : public AppFixture {};

// A browser link that knows only where the extension folder would be.
class ExtensionFolderOnly : public BrowserLinkSetup {
 public:
  explicit ExtensionFolderOnly(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // This and the next answer are empty but well formed; just the folder matters to these tests.
  Json status() override { return Json{{"browsers", Json::array()}}; }
  Json installManifests() override { return Json::object(); }
  std::filesystem::path extensionFolder() override { return folder_; }

 private:
  std::filesystem::path folder_;
};

TEST_F(LinkAndSearchCommands, TheExtensionFolderIsOpenedOnlyWhereThereIsOne) {
  writeText(dir / "a file", "x");
  std::filesystem::create_directories(dir / "extension");
  struct Case {
    const char* what;
    std::filesystem::path folder;
    bool opened;
  } cases[] = {
      {"no folder known", {}, false},
      {"a folder that is gone", dir / "gone", false},
      {"a file in its place", dir / "a file", false},
      {"the folder", dir / "extension", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.actions.clear();
    // Replaced for each case, so one app goes through the four situations in turn.
    app->setBrowserLinkSetup(std::make_shared<ExtensionFolderOnly>(c.folder));
    Answer answer = call("browser:extension");
    if (c.opened) {
      EXPECT_EQ(answer.result, Json({{"path", c.folder.string()}}));
      EXPECT_EQ(desktop.actions, std::vector<std::string>{"openFile " + c.folder.string()});
    } else {
      // An unknown folder, one that is gone and a file in its place give the same error, and the
      // desktop is not asked to open anything.
      EXPECT_EQ(answer.error, std::string(texts::linkNoExtensionFolder));
      EXPECT_EQ(desktop.actions, std::vector<std::string>{});
    }
  }
}

TEST_F(LinkAndSearchCommands, TheNumberOfHitsIsFiftyUnlessAskedAndFromOneToTwoHundred) {
  Json chapters = Json::array();
  // There are 250 matching chapters, more than the upper limit of 200, so a short answer comes
  // from the limit and not from a lack of hits.
  for (int i = 0; i < 250; ++i) {
    chapters.push_back({{"id", "c" + std::to_string(i)}, {"html", "<p>kievit</p>"}, {"md", "kievit"}});
  }
  ASSERT_EQ(call("doc:save", {Json{{"created", 1797379200000.5}, {"chapters", chapters}}}).result, Json(true));
  struct Case {
    const char* what;
    Json args;
    size_t hits;
  } cases[] = {
      {"no number", Json::array({"kievit"}), 50},
      {"seven", Json::array({"kievit", 7}), 7},
      {"one", Json::array({"kievit", 1}), 1},
      {"none at all", Json::array({"kievit", 0}), 1},
      {"fewer than none", Json::array({"kievit", -5}), 1},
      {"two hundred", Json::array({"kievit", 200}), 200},
      {"more than two hundred", Json::array({"kievit", 1000}), 200},
      {"a number that is not whole", Json::array({"kievit", 7.5}), 50},
      {"a number as text", Json::array({"kievit", "7"}), 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer answer = call("search:query", c.args);
    ASSERT_TRUE(answer.result) << answer.error.value_or("");
    EXPECT_EQ(answer.result->size(), c.hits);
  }
}

}  // namespace
}  // namespace pagelark
