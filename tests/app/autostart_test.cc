/*
 * Compares the text Autostart writes for a program path with the expected quoting, and follows the
 * desktop entry file as the setting goes on and off. The quoting cases are one parameterised test;
 * the other tests work in a temporary folder of their own, so the state they see comes from files
 * they made.
 */
#include "app/autostart.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "test_support.h"

namespace pagelark::testing {
namespace {

struct ExecCase {
  const char* name;
  const char* program;
  const char* expected;
};

class AutostartExec : public ::testing::TestWithParam<ExecCase> {};

TEST_P(AutostartExec, QuotesWhatTheEntryFormatReserves) {
  EXPECT_EQ(Autostart::execArgument(GetParam().program), GetParam().expected);
}

// A percent sign is doubled without quotes, while a space, dollar, quote or backslash puts the
// whole path in double quotes. The literals are escaped for C++ as well: the dollar gets two real
// backslashes, and one backslash in the path becomes four.
INSTANTIATE_TEST_SUITE_P(Cases, AutostartExec,
                         ::testing::Values(ExecCase{"Plain", "/usr/bin/pagelark", "/usr/bin/pagelark"},
                                           ExecCase{"Space", "/opt/My Apps/pagelark", "\"/opt/My Apps/pagelark\""},
                                           ExecCase{"Percent", "/opt/100%/pagelark", "/opt/100%%/pagelark"},
                                           ExecCase{"Dollar", "/opt/$x/pagelark", "\"/opt/\\\\$x/pagelark\""},
                                           ExecCase{"Quote", "/opt/a\"b/pagelark", "\"/opt/a\\\\\"b/pagelark\""},
                                           ExecCase{"Backslash", "/opt/a\\b/pagelark", "\"/opt/a\\\\\\\\b/pagelark\""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Autostart, TheEntryComesAndGoesWithTheSetting) {
  TempDir dir;
  std::filesystem::path file = dir / "config/autostart/org.pagelark.Pagelark.desktop";
  Autostart autostart(file, "/usr/bin/pagelark", "org.pagelark.Pagelark");
  EXPECT_FALSE(autostart.enabled());
  // The folders above the file are not there yet, so switching on has to create them.
  ASSERT_TRUE(autostart.set(true).ok());
  EXPECT_TRUE(autostart.enabled());
  Result<std::string> text = files::readFile(file);
  ASSERT_TRUE(text.ok());
  // The newlines on both sides pin the whole line, so an extra argument would fail here.
  EXPECT_NE(text->find("\nExec=/usr/bin/pagelark --hidden\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("\nIcon=org.pagelark.Pagelark\n"), std::string::npos) << *text;
  ASSERT_TRUE(autostart.set(false).ok());
  EXPECT_FALSE(files::exists(file));
  EXPECT_TRUE(autostart.set(false).ok()) << "switching off twice is fine";
}

TEST(Autostart, WithoutTheProgramItIsNotOffered) {
  TempDir dir;
  Autostart autostart(dir / "a.desktop", "", "org.pagelark.Pagelark");
  EXPECT_FALSE(autostart.offered());
  EXPECT_FALSE(autostart.set(true).ok());
  EXPECT_FALSE(files::exists(dir / "a.desktop"));
}

}  // namespace
}  // namespace pagelark::testing
