/*
 * Checks that a document's title survives being stored as a small JSON file in the document's
 * folder. A table feeds raw JSON to the decoder and compares acceptance and value; the later tests
 * write and read real files in a temporary folder. Bad input gives a failed result from the
 * decoder and the writer, but an empty optional from the reader. The last test exercises the
 * size-limited file read on its own.
 */
#include "model/document_title.h"

#include <gtest/gtest.h>

#include "base/capped_read.h"
#include "test_support.h"

namespace pagelark {
namespace {

using pagelark::testing::readText;
using pagelark::testing::TempDir;
using pagelark::testing::writeText;

struct TitleCase {
  const char* name;
  std::string text;
  bool readable;
  std::string title;
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class DocumentTitleDecode : public ::testing::TestWithParam<TitleCase> {};

TEST_P(DocumentTitleDecode, AcceptsOnlyAValidTitle) {
  Result<std::string> title = decodeDocumentTitle(GetParam().text);
  ASSERT_EQ(title.ok(), GetParam().readable);
  // Refused rows carry a placeholder title that is not compared, since a failed result holds no
  // value.
  if (title) {
    EXPECT_EQ(*title, GetParam().title);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentTitleDecode,
    ::testing::Values(TitleCase{"Plain", R"({"title":"Vakantie in Zeeland"})", true, "Vakantie in Zeeland"},
                      TitleCase{"Diacritics", R"({"title":"Één café, coördinatie"})", true, "Één café, coördinatie"},
                      TitleCase{"Empty", R"({"title":""})", true, ""},
                      TitleCase{"UnknownKeysIgnored", R"({"title":"t","pinned":true})", true, "t"},
                      TitleCase{"LongestAllowed", R"({"title":")" + std::string(kMaxTitleBytes, 'x') + R"("})", true,
                                std::string(kMaxTitleBytes, 'x')},
                      TitleCase{"TooLong", R"({"title":")" + std::string(kMaxTitleBytes + 1, 'x') + R"("})", false, ""},
                      TitleCase{"Missing", R"({"name":"t"})", false, ""},
                      TitleCase{"Null", R"({"title":null})", false, ""},
                      TitleCase{"Number", R"({"title":5})", false, ""},
                      TitleCase{"NotAnObject", R"(["title"])", false, ""}, TitleCase{"NotJson", "title", false, ""},
                      TitleCase{"Empty file", "", false, ""}, TitleCase{"LineBreak", R"({"title":"a\nb"})", false, ""},
                      TitleCase{"Nul", R"({"title":"a\u0000b"})", false, ""},
                      TitleCase{"C1Control", R"({"title":"a\u0085b"})", false, ""},
                      TitleCase{"InvalidUtf8", "{\"title\":\"\xc3\x28\"}", false, ""}),
    [](const auto& info) {
      std::string name = info.param.name;
      // GoogleTest names allow no spaces: "Empty file" becomes "Emptyfile".
      std::erase(name, ' ');
      return name;
    });

TEST(DocumentTitle, RoundTripsThroughItsFile) {
  TempDir dir;
  ASSERT_TRUE(writeDocumentTitle(dir.path(), "Reis naar Ölüdeniz \"2026\"").ok());
  EXPECT_EQ(readText(dir / "title.json"), R"({"title":"Reis naar Ölüdeniz \"2026\""})");
  EXPECT_EQ(readDocumentTitle(dir.path()), "Reis naar Ölüdeniz \"2026\"");
}

TEST(DocumentTitle, InvalidTitleIsRefusedAndTheFileKept) {
  TempDir dir;
  ASSERT_TRUE(writeDocumentTitle(dir.path(), "Oud").ok());
  EXPECT_FALSE(writeDocumentTitle(dir.path(), std::string(kMaxTitleBytes + 1, 'x')).ok());
  EXPECT_FALSE(writeDocumentTitle(dir.path(), "tab\there").ok());
  EXPECT_EQ(readDocumentTitle(dir.path()), "Oud");
}

TEST(DocumentTitle, UnreadableFilesReadAsUntitled) {
  TempDir dir;
  EXPECT_EQ(readDocumentTitle(dir.path()), std::nullopt) << "missing";

  // The target holds a valid title, so nullopt can only come from refusing the link.
  writeText(dir / "elsewhere.json", R"({"title":"Geheim"})");
  std::filesystem::create_symlink(dir / "elsewhere.json", dir / "title.json");
  EXPECT_EQ(readDocumentTitle(dir.path()), std::nullopt) << "a link is not followed";

  std::filesystem::remove(dir / "title.json");
  // Valid JSON with a valid title and an ignorable extra key: size is the one reason left to
  // refuse it.
  writeText(dir / "title.json", R"({"title":"x","pad":")" + std::string(64 * 1024, ' ') + R"("})");
  EXPECT_EQ(readDocumentTitle(dir.path()), std::nullopt) << "oversized";

  std::filesystem::remove(dir / "title.json");
  std::filesystem::create_directory(dir / "title.json");
  EXPECT_EQ(readDocumentTitle(dir.path()), std::nullopt) << "a folder";
}

TEST(CappedRead, ReadsUpToTheCapAndRefusesMore) {
  TempDir dir;
  writeText(dir / "f", "12345");
  EXPECT_EQ(files::readFileCapped(dir / "f", 5).value(), "12345");
  // Five bytes against a cap of four must fail with EFBIG rather than return a shortened "1234".
  Result<std::string> over = files::readFileCapped(dir / "f", 4);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), posixError(EFBIG));
  writeText(dir / "empty", "");
  EXPECT_EQ(files::readFileCapped(dir / "empty", 0).value(), "");
}

}  // namespace
}  // namespace pagelark
