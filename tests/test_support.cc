/*
 * Gives tests a scratch folder that lives as long as its object, and reads and writes whole files
 * as unchanged bytes.
 */
#include "test_support.h"

#include <fstream>
#include <sstream>

#include "base/files.h"
#include "base/uuid.h"

namespace pagelark::testing {

TempDir::TempDir() : path_(files::tempDir() / ("pagelark-test-" + newUUID())) {
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // Errors are collected here because an exception leaving a destructor would end the process.
  std::error_code ec;
  // Tests make folders read-only to provoke failures; undo that first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // A folder is visited before its contents, so it becomes readable before the iterator
    // descends.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string readText(const std::filesystem::path& path) {
  // A missing file reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace pagelark::testing
