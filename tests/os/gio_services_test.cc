#include "os/gio_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace pagelark::gio {
namespace {

bool hasEntry(const std::vector<std::string>& entries, const std::string& prefix) {
  return std::any_of(entries.begin(), entries.end(), [&](const std::string& e) { return e.starts_with(prefix); });
}

// The desktop app sets the renderer variable for itself and its web
// processes; a program it opens gets the rest of its environment.
TEST(OpenedPrograms, DoNotInheritTheWebViewsRendererChoice) {
  const char* before = std::getenv(kWebViewRendererVariable);
  std::string kept = before ? before : "";
  ::setenv(kWebViewRendererVariable, "1", 1);
  ::setenv("PAGELARK_TEST_PASSED_ON", "ja", 1);
  std::vector<std::string> entries = launchEnvironment();
  EXPECT_FALSE(hasEntry(entries, std::string(kWebViewRendererVariable) + "="));
  EXPECT_TRUE(hasEntry(entries, "PAGELARK_TEST_PASSED_ON=ja"));
  ::unsetenv("PAGELARK_TEST_PASSED_ON");
  if (before) {
    ::setenv(kWebViewRendererVariable, kept.c_str(), 1);
  } else {
    ::unsetenv(kWebViewRendererVariable);
  }
}

}  // namespace
}  // namespace pagelark::gio
