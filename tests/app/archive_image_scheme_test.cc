/*
 * Asks ImageScheme for addresses against a store that holds a current document, one archive entry
 * and a file outside both, and compares what comes back. SetUp lays out the folders and two
 * symbolic links; one test then walks addresses that must be served, the other addresses that must
 * be refused. The current and the archived shot-a.png hold different text, so an answer from the
 * wrong folder shows as wrong bytes.
 */
#include <gtest/gtest.h>

#include "app/image_scheme.h"
#include "store/store_fixture.h"
#include "test_support.h"

namespace pagelark {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeText;

constexpr const char* kEntry = "1797400000-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

class ArchiveImages : public testing::StoreFixture {
 protected:
  void SetUp() override {
    // If the base SetUp fails, this returns at once, so the lines below do not use a store that
    // was not opened.
    ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
    writeText(store->archiveFolder() / kEntry / "images" / "shot-a.png", "archived png");
    writeText(store->archiveFolder() / kEntry / "images" / "b.jpg", "archived jpg");
    writeText(store->imagesFolder() / "shot-a.png", "current png");
    writeText(store->root() / "settings.json", "{}");
    writeText(dir / "secret.png", "outside");
    // A link whose name is shaped like an entry's, to the folder that holds secret.png.
    fs::create_directory_symlink(dir.path(), store->archiveFolder() / "1-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    // The target exists, so simply opening this name would succeed.
    fs::create_symlink(dir / "secret.png", store->archiveFolder() / kEntry / "images" / "link.png");
  }
};

TEST_F(ArchiveImages, AnArchivedDocumentsImagesAreServedFromItsOwnFolder) {
  ImageScheme scheme(store);
  const std::string base = std::string("pagelark-image://archive/") + kEntry + "/";
  struct Case {
    std::string uri;
    const char* bytes;
    const char* mime;
  };
  // In "b.jpg?x=1#y" the query and fragment must be cut off before the lookup; "%2D" decodes to
  // the hyphen of shot-a.png.
  const Case cases[] = {
      {base + "shot-a.png", "archived png", "image/png"},
      {base + "b.jpg?x=1#y", "archived jpg", "image/jpeg"},
      {base + "shot%2Da.png", "archived png", "image/png"},
      // Other hosts keep serving the current document.
      {"pagelark-image://local/shot-a.png", "current png", "image/png"},
  };
  for (const Case& c : cases) {
    Result<ImageResponse> response = scheme.serve(c.uri);
    ASSERT_TRUE(response.ok()) << c.uri;
    EXPECT_EQ(response->bytes, c.bytes) << c.uri;
    EXPECT_EQ(response->mimeType, c.mime) << c.uri;
  }
}

TEST_F(ArchiveImages, AddressesThatLeaveAnEntrysImagesAreRefused) {
  ImageScheme scheme(store);
  const std::string entry = kEntry;
  const std::string refused[] = {
      "pagelark-image://archive/" + entry,
      "pagelark-image://archive/" + entry + "/",
      "pagelark-image://archive/shot-a.png",
      "pagelark-image://archive/current/shot-a.png",
      "pagelark-image://archive/../current/images/shot-a.png",
      "pagelark-image://archive/%2E%2E/shot-a.png",
      "pagelark-image://archive/" + entry + "/images/shot-a.png",
      "pagelark-image://archive/" + entry + "/..%2F..%2Fsettings.json",
      "pagelark-image://archive/" + entry + "/%2E%2E%2F%2E%2E%2F..%2Fsecret.png",
      "pagelark-image://archive/" + entry + "/link.png",
      "pagelark-image://archive/1-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0/secret.png",
      "pagelark-image://archive/" + entry + "/missing.png",
      "pagelark-image://archive/" + entry + "/%zz.png",
  };
  for (const std::string& uri : refused) {
    Result<ImageResponse> response = scheme.serve(uri);
    ASSERT_FALSE(response.ok()) << uri;
    // A missing image and an address that leaves the folder give the same error.
    EXPECT_EQ(response.error(), fileError(FileError::noSuchFile)) << uri;
  }
}

}  // namespace
}  // namespace pagelark
