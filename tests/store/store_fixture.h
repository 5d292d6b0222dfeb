#pragma once

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "store/app_store.h"
#include "test_support.h"

namespace pagelark::testing {

// The data folder at `root`, made when it is missing. When it cannot be
// opened the test fails and the answer is null.
inline std::shared_ptr<AppStore> openStore(const std::filesystem::path& root) {
  AppStore::Options options;
  options.root = root;
  auto opened = AppStore::open(options);
  if (!opened.ok()) {
    ADD_FAILURE() << "the store did not open: " << opened.error().description();
    return nullptr;
  }
  return *opened;
}

// A fresh data folder for each test: `store`, opened at dir/root.
class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    store = openStore(dir / "root");
    ASSERT_TRUE(store);
  }

  TempDir dir;
  std::shared_ptr<AppStore> store;
};

}  // namespace pagelark::testing
