#include "export/clipboard_maker.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "test_support.h"

namespace pagelark {
namespace {

using testing::TempDir;

const std::string kHead =
    "<html><head><meta charset='utf-8'><meta http-equiv='Content-Security-Policy' content=\"default-src "
    "'none'; img-src data:; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\"><style>"
    "body{font:15px/1.5 -apple-system,sans-serif;color:#281c22;max-width:760px;margin:40px auto}"
    "h1{font-size:24px}section{padding:18px 0;border-bottom:1px solid #ddd;break-inside:avoid}"
    "img{display:block;max-width:100%;margin:10px 0}.source{font-size:12px;color:#59474b}</style>"
    "</head><body><h1>";

Chapter chapter(std::string html, std::optional<std::string> image = std::nullopt,
                std::optional<std::string> url = std::nullopt, std::optional<std::string> pageTitle = std::nullopt) {
  return Chapter{"id", std::move(html), "md", std::move(image), std::move(url), std::move(pageTitle)};
}

class ClipboardDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    AppStore::Options options;
    options.root = dir / "root";
    auto opened = AppStore::open(options);
    ASSERT_TRUE(opened.ok());
    store = *opened;
    // "abc" and "hello!" in Base64 are "YWJj" and "aGVsbG8h".
    testing::writeText(store->imagesFolder() / "shot-1.jpg", "abc");
    testing::writeText(store->imagesFolder() / "shot-2.PNG", "hello!");
    testing::writeText(store->imagesFolder() / "shot-3.jpeg", "abc");
  }

  std::string document(const Json& payload, const std::vector<Chapter>& chapters) {
    return ClipboardMaker::document(payload, chapters, *store);
  }

  TempDir dir;
  std::shared_ptr<AppStore> store;
};

TEST_F(ClipboardDocument, TitleIsEscapedInOrderAndFallsBackToPagelark) {
  struct Case {
    Json payload;
    const char* title;
  };
  const Case cases[] = {
      {{{"title", "A & B <c> \"d\" 'e' &amp;"}}, "A &amp; B &lt;c&gt; &quot;d&quot; 'e' &amp;amp;"},
      {{{"title", ""}}, ""},
      {{{"title", 12}}, "Pagelark"},
      {Json::object(), "Pagelark"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(document(c.payload, {}), kHead + c.title + "</h1></body></html>") << c.payload.dump();
  }
}

TEST_F(ClipboardDocument, SectionsCarryHtmlImagesAndSourcesByteForByte) {
  struct Case {
    const char* name;
    Chapter chapter;
    std::string section;
  };
  const Case cases[] = {
      {"html as stored", chapter("<p>a & <b>b</b></p>"), "<section><p>a & <b>b</b></p></section>"},
      {"jpg", chapter("", "shot-1.jpg"), "<section><img src=\"data:image/jpeg;base64,YWJj\"></section>"},
      {"png in capitals", chapter("<p>x</p>", "shot-2.PNG"),
       "<section><p>x</p><img src=\"data:image/png;base64,aGVsbG8h\"></section>"},
      {"jpeg", chapter("", "shot-3.jpeg"), "<section><img src=\"data:image/jpeg;base64,YWJj\"></section>"},
      {"missing image file", chapter("", "shot-gone.png"), "<section></section>"},
      {"invalid image name", chapter("", "../doc.json"), "<section></section>"},
      {"url with page title", chapter("", std::nullopt, "https://a.test/?q=1&r=2", "T & \"t\" <u>"),
       "<section><p class='source'>Bron: <a href=\"https://a.test/?q=1&amp;r=2\">T &amp; "
       "&quot;t&quot; &lt;u&gt;</a></p></section>"},
      {"url without page title", chapter("", std::nullopt, "http://b.test/x"),
       "<section><p class='source'>Bron: <a href=\"http://b.test/x\">http://b.test/x</a></p></section>"},
      {"empty page title", chapter("", std::nullopt, "https://c.test/", ""),
       "<section><p class='source'>Bron: <a href=\"https://c.test/\"></a></p></section>"},
      {"ftp url", chapter("", std::nullopt, "ftp://d.test/f", "D"), "<section></section>"},
      {"HTTPS in capitals", chapter("", std::nullopt, "HTTPS://E.TEST/", "E"), "<section></section>"},
      {"not a url", chapter("", std::nullopt, "geen adres", "F"), "<section></section>"},
      {"image and source", chapter("<p>z</p>", "shot-1.jpg", "https://g.test/", "G"),
       "<section><p>z</p><img src=\"data:image/jpeg;base64,YWJj\"><p class='source'>Bron: <a "
       "href=\"https://g.test/\">G</a></p></section>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(document({{"title", "T"}}, {c.chapter}), kHead + "T</h1>" + c.section + "</body></html>");
  }
}

// A clipboard that refuses what it is given.
class RefusingDesktop : public testing::FakeDesktop {
 public:
  Status setClipboard(const std::string& text, const std::string& html) override {
    actions.push_back("clipboard refused");
    return fileError(FileError::unsupported);
  }
};

TEST_F(ClipboardDocument, WritePutsMarkdownAndHtmlOnTheClipboardInOneItem) {
  Json payload = {{"title", "Kop"}};
  std::vector<Chapter> chapters = {chapter("<p>a</p>", "shot-1.jpg", "https://a.test/", "A"),
                                   chapter("<p>b</p>")};
  testing::FakeDesktop desktop;
  Status status = ClipboardMaker::write(payload, chapters, *store, desktop);
  ASSERT_TRUE(status.ok()) << status.error().description();
  EXPECT_EQ(desktop.actions, std::vector<std::string>{"clipboard"});
  EXPECT_EQ(desktop.clipboardText, AppStore::markdown(payload, chapters));
  EXPECT_EQ(desktop.clipboardText,
            "# Kop\n\nmd\n\n![Screenshot 1](images/shot-1.jpg)\n\nBron: <https://a.test/>\n\n---\n\nmd\n\n---\n");
  EXPECT_EQ(desktop.clipboardHtml, document(payload, chapters));
}

TEST_F(ClipboardDocument, WriteFailsBeforeTouchingTheClipboardOrWhenItRefuses) {
  testing::FakeDesktop desktop;
  Status missing = ClipboardMaker::write({{"title", "T"}}, {chapter(""), chapter("", "shot-gone.png")}, *store,
                                         desktop);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(isStoreError(missing.error(), StoreError::missingImage));
  EXPECT_TRUE(desktop.actions.empty());

  RefusingDesktop refusing;
  Status refused = ClipboardMaker::write({{"title", "T"}}, {chapter("")}, *store, refusing);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), fileError(FileError::writeUnknown));
}

}  // namespace
}  // namespace pagelark
