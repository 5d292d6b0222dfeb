#include "app/image_scheme.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "store/store_fixture.h"
#include "test_support.h"

namespace pagelark {
namespace {

using testing::TempDir;
using testing::writeText;

class ImageSchemeTest : public testing::StoreFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
    // Distinct bytes per file, with a NUL and high bytes, so a mix-up or a
    // text-mode read shows.
    for (const char* name : {"shot-a.png", "b.jpg", "c.jpeg", "D.PNG", "e f.png", "shot-%41.png"}) {
      writeText(store->imagesFolder() / name, std::string("\x89PNG\0\xff", 6) + name);
    }
  }

  std::string bytesOf(const std::string& name) { return std::string("\x89PNG\0\xff", 6) + name; }
};

struct ServedCase {
  const char* uri;
  const char* file;
  const char* mime;
};

TEST_F(ImageSchemeTest, ServesTheNamedFileWithItsType) {
  const ServedCase cases[] = {
      {"pagelark-image://local/shot-a.png", "shot-a.png", "image/png"},
      {"pagelark-image://local/b.jpg", "b.jpg", "image/jpeg"},
      {"pagelark-image://local/c.jpeg", "c.jpeg", "image/jpeg"},
      {"pagelark-image://local/D.PNG", "D.PNG", "image/png"},
      // The host, earlier path segments, a query and a fragment do not matter.
      {"pagelark-image://elsewhere/shot-a.png", "shot-a.png", "image/png"},
      {"pagelark-image://local/x/y/z/b.jpg", "b.jpg", "image/jpeg"},
      {"pagelark-image://local/shot-a.png?v=2&w=3", "shot-a.png", "image/png"},
      {"pagelark-image://local/shot-a.png#top", "shot-a.png", "image/png"},
      {"pagelark-image://local/b.jpg/", "b.jpg", "image/jpeg"},
      // The name is percent-decoded, once.
      {"pagelark-image://local/e%20f.png", "e f.png", "image/png"},
      {"pagelark-image://local/shot-%2541.png", "shot-%41.png", "image/png"},
      {"pagelark-image://local/%73hot-a.png", "shot-a.png", "image/png"},
  };
  ImageScheme scheme(store);
  for (const ServedCase& c : cases) {
    Result<ImageResponse> response = scheme.serve(c.uri);
    ASSERT_TRUE(response.ok()) << c.uri;
    EXPECT_EQ(response->bytes, bytesOf(c.file)) << c.uri;
    EXPECT_EQ(response->mimeType, c.mime) << c.uri;
  }
}

TEST_F(ImageSchemeTest, EveryFailureIsTheNoSuchFileError) {
  writeText(store->imagesFolder() / "notes.txt", "text");
  writeText(dir / "root" / "current" / "outside.png", "outside");
  const char* uris[] = {
      "pagelark-image://local",                   // empty path
      "pagelark-image://local/",                  // no component
      "pagelark-image://local/?shot-a.png",       // the name only in the query
      "pagelark-image://local/#shot-a.png",       // the name only in the fragment
      "pagelark-image://local/notes.txt",         // extension outside the store's list
      "pagelark-image://local/a%5Cb.png",         // a backslash
      "pagelark-image://local/..%2Foutside.png",  // a decoded slash
      "pagelark-image://local/x%00.png",          // a decoded NUL
      "pagelark-image://local/bad%2.png",         // an escape that does not decode
      "pagelark-image://local/missing.png",       // never stored
      "",
  };
  ImageScheme scheme(store);
  for (const char* uri : uris) {
    Result<ImageResponse> response = scheme.serve(uri);
    ASSERT_FALSE(response.ok()) << uri;
    EXPECT_EQ(response.error(), fileError(FileError::noSuchFile)) << uri;
  }
}

// A link in the images folder named like an image is not followed, to a
// file, a FIFO or a device alike; a folder so named is not served either.
TEST_F(ImageSchemeTest, LinksAndOtherEntriesAreNotServed) {
  writeText(dir / "secret.png", "another file's bytes");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "secret.png", store->imagesFolder() / "shot-link.png");
  std::filesystem::create_symlink(dir / "fifo", store->imagesFolder() / "shot-fifo.png");
  std::filesystem::create_symlink("/dev/zero", store->imagesFolder() / "shot-zero.jpg");
  std::filesystem::create_directory(store->imagesFolder() / "shot-folder.png");
  ImageScheme scheme(store);
  for (const char* name : {"shot-link.png", "shot-fifo.png", "shot-zero.jpg", "shot-folder.png"}) {
    Result<ImageResponse> response = scheme.serve(std::string("pagelark-image://local/") + name);
    ASSERT_FALSE(response.ok()) << name;
    EXPECT_EQ(response.error(), fileError(FileError::noSuchFile)) << name;
  }
  // Validation before an export refuses the same entries.
  for (const char* name : {"shot-link.png", "shot-fifo.png", "shot-zero.jpg", "shot-folder.png"}) {
    Chapter chapter;
    chapter.image = name;
    Result<std::vector<std::string>> names = store->validateImages({chapter});
    ASSERT_FALSE(names.ok()) << name;
    EXPECT_EQ(names.error(), makeError(StoreError::missingImage)) << name;
  }
}

TEST_F(ImageSchemeTest, ADeletedFileFailsAndTheNextImageStillLoads) {
  ImageScheme scheme(store);
  ASSERT_TRUE(scheme.serve("pagelark-image://local/b.jpg").ok());
  std::filesystem::remove(store->imagesFolder() / "b.jpg");
  Result<ImageResponse> gone = scheme.serve("pagelark-image://local/b.jpg");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), fileError(FileError::noSuchFile));
  EXPECT_TRUE(scheme.serve("pagelark-image://local/shot-a.png").ok());
}

TEST_F(ImageSchemeTest, NothingIsServedOnceTheStoreIsGone) {
  ImageScheme scheme(store);
  store.reset();
  Result<ImageResponse> response = scheme.serve("pagelark-image://local/shot-a.png");
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error(), fileError(FileError::noSuchFile));
}

}  // namespace
}  // namespace pagelark
