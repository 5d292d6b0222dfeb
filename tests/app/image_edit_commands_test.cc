/*
 * Exercises the commands that edit, read and delete pictures through the app's message call, with
 * a store on disk behind it. A picture has to be pasted and then named in a saved document before
 * it can be edited, so the tests call pasted(), save() and edit() in that order. An edit is stored
 * under a new name, and a later save decides which files stay. The images folder itself is
 * therefore checked as well as the answers.
 */
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "base/base64.h"
#include "base/texts.h"
#include "image/image_samples.h"

namespace pagelark {
namespace {

namespace fs = std::filesystem;
using namespace pagelark::testing;

// The edit commands on a real store: what "image:edit" keeps of the page's
// picture, what it refuses, and how the original and the replaced pictures
// follow the deferred deletion of a save.
class ImageEditCommands : public AppFixture {
 protected:
  // Stores a picture and returns its name, or an empty string when the paste gave no name. Until
  // save() names it in a chapter, no document holds it.
  std::string pasted(const std::string& bytes = makePng()) {
    Answer answer = call("image:paste", {base64::encode(bytes)});
    return answer.result ? answer.result->value("image", "") : "";
  }

  void save(Json chapters) {
    Answer answer = call("doc:save", {Json{{"created", 1700000000000.25}, {"chapters", std::move(chapters)}}});
    ASSERT_EQ(answer.result, Json(true)) << answer.error.value_or("");
  }

  // With an original, the chapter shows the edited picture while its edit entry keeps the original
  // in use; without one there is no edit entry at all.
  static Json chapter(const std::string& image, std::optional<std::string> original = std::nullopt) {
    Json c = {{"id", "a"}, {"html", ""}, {"md", ""}, {"image", image}};
    if (original)
      c["edit"] = {{"original", *original}, {"steps", {{{"type", "redact"}, {"x", 0}, {"y", 0}, {"w", 2}, {"h", 2}}}}};
    return c;
  }

  Answer edit(const std::string& original, const std::string& bytes) {
    return call("image:edit", {original, base64::encode(bytes)});
  }

  size_t imageCount() const {
    return size_t(std::distance(fs::directory_iterator(store->imagesFolder()), fs::directory_iterator()));
  }

  bool stored(const std::string& name) const { return fs::exists(store->imagesFolder() / name); }
};

TEST_F(ImageEditCommands, TheRenderedPictureIsStoredWithoutAnyMetadata) {
  std::string original = pasted();
  save({chapter(original)});
  std::string rendered = makePng();
  // The explicit lengths carry the text past its NUL: 6 + 1 + 15 = 22 bytes for the first chunk, 7
  // + 2 = 9 for the head of the profile.
  std::string tagged = pngWithChunk(
      pngWithChunk(pngWithChunk(rendered, "tEXt", std::string("Author\0jan@example.org", 22)), "eXIf", "MM\0*camera"),
      "iCCP", std::string("profile\0\0", 9) + "zz");
  Answer answer = edit(original, tagged);
  ASSERT_TRUE(answer.result && answer.result->contains("image")) << answer.result.value_or(Json()).dump();
  std::string name = answer.result->value("image", "");
  EXPECT_NE(name, original);
  EXPECT_EQ(readText(store->imagesFolder() / name), rendered) << "only the chunks of the pixels are kept";
  EXPECT_TRUE(stored(original));
}

TEST_F(ImageEditCommands, ARefusedEditSaysWhyAndStoresNothing) {
  std::string original = pasted();
  std::string loose = pasted();  // stored, but in no saved document
  save({chapter(original)});
  std::string gone = "shot-00000000-0000-0000-0000-000000000000.png";
  struct Case {
    const char* name;
    std::string original;
    std::string bytes;
    std::string_view text;
  };
  // The first three fail on the name, the next three on the bytes and the last on size: 40000 by
  // 40000 is 1.6 billion pixels.
  const Case cases[] = {
      {"an original the document does not hold", loose, makePng(), texts::editedImageGone},
      {"an original that is gone", gone, makePng(), texts::editedImageGone},
      {"a name outside the images", "../doc.json", makePng(), texts::editedImageGone},
      {"a JPEG", original, makeJpeg(), texts::editedImageInvalid},
      {"bytes that are not a picture", original, "not a picture", texts::editedImageInvalid},
      {"a broken PNG", original, makePng().substr(0, 40), texts::editedImageInvalid},
      {"a picture beyond the store's limits", original, pngDeclaring(40000, 40000), texts::editedImageTooLarge},
  };
  size_t before = imageCount();
  for (const Case& c : cases) {
    Answer answer = edit(c.original, c.bytes);
    // A refusal is a result with an error text in it; the answer's own error is for a request that
    // is malformed, like the one after the loop.
    ASSERT_TRUE(answer.result) << c.name;
    EXPECT_EQ(answer.result->value("error", ""), c.text) << c.name;
    EXPECT_EQ(imageCount(), before) << c.name;
  }
  EXPECT_TRUE(call("image:edit", {original, "not base64!"}).error) << "a broken request fails";
}

TEST_F(ImageEditCommands, AnArchivedDocumentsPictureCannotBeEdited) {
  std::string original = pasted();
  save({chapter(original)});
  // Starting a new document takes the picture out of the images folder, so its name, valid a
  // moment ago, no longer belongs to the current document.
  ASSERT_TRUE(call("doc:new").result);
  Answer answer = edit(original, makePng());
  EXPECT_EQ(answer.result.value_or(Json()).value("error", ""), texts::editedImageGone);
  EXPECT_EQ(imageCount(), 0u);
}

// The original stays while an edit of it stands; a replaced edit goes at
// the first save without it, never before.
TEST_F(ImageEditCommands, OriginalsAndReplacedEditsFollowTheSaves) {
  std::string original = pasted();
  save({chapter(original)});
  std::string first = edit(original, makePng()).result->value("image", "");
  save({chapter(first, original)});
  ASSERT_TRUE(stored(original) && stored(first));

  // Reopened and changed: the page renders from the original again.
  std::string second = edit(original, makePng({.width = 2, .height = 2})).result->value("image", "");
  call("image:delete", {first});
  EXPECT_TRUE(stored(first)) << "nothing goes before a save";
  // This save no longer names the first edit, so its file goes now; the original stays because the
  // chapter's edit still names it.
  save({chapter(second, original)});
  EXPECT_FALSE(stored(first));
  EXPECT_TRUE(stored(original) && stored(second));

  // An edit of an edited chapter still names the original.
  EXPECT_TRUE(edit(original, makePng()).result->contains("image"));

  // "Origineel herstellen": the edit goes with the save that no longer uses it.
  call("image:delete", {second});
  save({chapter(original)});
  EXPECT_FALSE(stored(second));
  EXPECT_TRUE(stored(original));
}

TEST_F(ImageEditCommands, ThePageReadsTheOriginalAsBytes) {
  std::string png = makePng();
  std::string name = pasted(png);
  Answer answer = call("image:read", {name});
  ASSERT_TRUE(answer.result);
  EXPECT_EQ(answer.result->value("type", ""), "image/png");
  EXPECT_EQ(base64::decode(answer.result->value("data", "")), png);
  // A missing file and a path out of the folder get the same answer, so the page cannot tell them
  // apart.
  EXPECT_EQ(call("image:read", {"shot-none.png"}).result.value_or(Json()).value("error", ""), texts::editedImageGone);
  EXPECT_EQ(call("image:read", {"../settings.json"}).result.value_or(Json()).value("error", ""),
            texts::editedImageGone);
}

}  // namespace
}  // namespace pagelark
