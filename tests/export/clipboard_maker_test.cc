/*
 * Checks the clipboard content made from an export request: an HTML document compared byte for
 * byte, with its pictures embedded, and a Markdown text equal to that of the Markdown export. The
 * fixture puts three tiny files in the store's images folder; request() fills an ExportRequest
 * directly, without the parser, and images() gives the lookup that turns a name into a file.
 * Expected documents are put together from kHead, the title, the sections and the closing tags.
 */
#include "export/clipboard_maker.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "export/markdown_zip.h"
#include "store/store_fixture.h"
#include "test_support.h"

namespace pagelark {
namespace {

using testing::TempDir;

// Any change to the document's style or policy has to be repeated here. The policy allows images
// from data: addresses only, so a picture linked by path or web address would not show.
const std::string kHead =
    "<html><head><meta charset='utf-8'><meta http-equiv='Content-Security-Policy' content=\"default-src "
    "'none'; img-src data:; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\"><style>"
    "body{font:15px/1.5 -apple-system,sans-serif;color:#281c22;max-width:760px;margin:40px auto}"
    "h1{font-size:24px}section{padding:18px 0;border-bottom:1px solid #ddd;break-inside:avoid}"
    "img{display:block;max-width:100%;margin:10px 0}.source{font-size:12px;color:#59474b}</style>"
    "</head><body><h1>";

// The Markdown is fixed to "md", so a test can tell which of the two forms of a chapter ended up
// in the output.
Chapter chapter(std::string html, std::optional<std::string> image = std::nullopt,
                std::optional<std::string> url = std::nullopt, std::optional<std::string> pageTitle = std::nullopt) {
  return Chapter{"id", std::move(html), "md", std::move(image), std::move(url), std::move(pageTitle), std::nullopt};
}

class ClipboardDocument : public testing::StoreFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
    // "abc" and "hello!" in Base64 are "YWJj" and "aGVsbG8h".
    testing::writeText(store->imagesFolder() / "shot-1.jpg", "abc");
    // The capitals in the name let a case below check that the image type is chosen without regard
    // to case.
    testing::writeText(store->imagesFolder() / "shot-2.PNG", "hello!");
    testing::writeText(store->imagesFolder() / "shot-3.jpeg", "abc");
  }

  // The request a payload with these chapters parses to: its title, or
  // the fallback when the payload has no text title.
  ExportRequest request(const Json& payload, const std::vector<Chapter>& chapters) {
    ExportRequest r;
    // A title of another type, such as 12, leaves the request's own default in place, while an
    // empty string is a title and stays empty.
    if (payload.is_object() && payload.contains("title") && payload["title"].is_string()) r.title = payload["title"];
    r.chapters = chapters;
    return r;
  }

  ImageLookup images() {
    // The lambda holds its own folder object, so the lookup stays usable after this function
    // returns.
    return [folder = store->imageFolder()](std::string_view name) { return folder.find(name); };
  }

  std::string document(const Json& payload, const std::vector<Chapter>& chapters) {
    return ClipboardMaker::document(request(payload, chapters), images());
  }
};

TEST_F(ClipboardDocument, TitleIsEscapedInOrderAndFallsBackToPagelark) {
  struct Case {
    Json payload;
    const char* title;
  };
  // The ampersand has to be replaced first: done last, "<c>" would become "&amp;lt;c&amp;gt;".
  // Text that already looks escaped is escaped again, so "&amp;" gives "&amp;amp;", and single
  // quotes stay as they are.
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
  // An image that cannot be found is left out and its section stays. A source needs a lower-case
  // http or https address, but no image. Only an absent page title is replaced by the address; an
  // empty one gives a link without text.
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
      // Typed as plain text, linked as in the window.
      {"web address in the note", chapter("<p>Zie https://waarneming.nl.</p>"),
       "<section><p>Zie <a href=\"https://waarneming.nl\">https://waarneming.nl</a>.</p></section>"},
      {"image and source", chapter("<p>z</p>", "shot-1.jpg", "https://g.test/", "G"),
       "<section><p>z</p><img src=\"data:image/jpeg;base64,YWJj\"><p class='source'>Bron: <a "
       "href=\"https://g.test/\">G</a></p></section>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(document({{"title", "T"}}, {c.chapter}), kHead + "T</h1>" + c.section + "</body></html>");
  }
}

TEST_F(ClipboardDocument, MakeGivesTheMarkdownTextAndTheHtmlDocument) {
  Json payload = {{"title", "Kop"}};
  std::vector<Chapter> chapters = {chapter("<p>a</p>", "shot-1.jpg", "https://a.test/", "A"), chapter("<p>b</p>")};
  ClipboardMaker::Content content = ClipboardMaker::make(request(payload, chapters), images());
  // Compared with the Markdown export and then with a literal, so that a change in the shared
  // layout is noticed here too.
  EXPECT_EQ(content.text, MarkdownZip::notes(request(payload, chapters)));
  EXPECT_EQ(content.text,
            "# Kop\n\nmd\n\n![Screenshot 1](images/shot-1.jpg)\n\nBron: <https://a.test/>\n\n---\n\nmd\n\n---\n");
  // The same request gives a relative image path in the text and the embedded bytes in the HTML.
  EXPECT_EQ(content.html, document(payload, chapters));
}

}  // namespace
}  // namespace pagelark
