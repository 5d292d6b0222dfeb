/*
 * Checks that shortcuts are compared and shown by meaning rather than by the exact text of GNOME's
 * accelerator strings, through the two static functions normalized() and readable().
 */
#include "app/gnome_shortcut.h"

#include <gtest/gtest.h>

namespace pagelark::testing {
namespace {

TEST(GnomeShortcut, AcceleratorsCompareAsGnomeReadsThem) {
  struct Case {
    const char* what;
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"modifier order", "<Shift><Alt>n", "<Alt><Shift>N", true},
      {"the names of Control", "<Primary><Alt>n", "<Ctrl><Alt>n", true},
      {"X modifier names", "<Mod1><Mod4>n", "<Alt><Super>n", true},
      {"another modifier", "<Shift><Alt>n", "<Shift><Super>n", false},
      {"another key", "<Shift><Alt>n", "<Shift><Alt>m", false},
      {"a disabled key binds nothing", "", "<Shift><Alt>n", false},
  };
  // Only the two normal forms are compared with each other, so a case holds whatever spelling
  // normalized() settles on for a shortcut.
  for (const Case& c : cases) {
    EXPECT_EQ(GnomeShortcut::normalized(c.a) == GnomeShortcut::normalized(c.b), c.same) << c.what;
  }
}

TEST(GnomeShortcut, KeysReadAsTheUserTypesThem) {
  EXPECT_EQ(GnomeShortcut::readable("<Shift><Alt>n"), "Shift+Alt+N");
  EXPECT_EQ(GnomeShortcut::readable("<Control><Alt>n"), "Ctrl+Alt+N");
  EXPECT_EQ(GnomeShortcut::readable("<Super>Print"), "Super+Print");
}

}  // namespace
}  // namespace pagelark::testing
