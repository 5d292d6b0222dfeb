/*
 * Checks that posixError keeps the errno it is given as its code and describes it in Dutch, with
 * one table of errno values and sentence beginnings.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace pagelark {
namespace {

// Disk errors reach the interface: in Dutch, never the system's English.
TEST(PosixErrors, CommonFileAndDiskErrorsAreDutchSentences) {
  struct Case {
    int err;
    const char* starts;
  };
  const Case cases[] = {
      {ENOSPC, "Er is geen ruimte meer op de schijf."},
      {EDQUOT, "Je schijfruimte is op"},
      {EROFS, "De schijf kan alleen worden gelezen"},
      {EACCES, "Pagelark heeft geen toestemming"},
      {EPERM, "Pagelark heeft geen toestemming"},
      {ENOENT, "Het bestand of de map bestaat niet"},
      {EIO, "De schijf gaf een fout"},
      {EMFILE, "Er staan te veel bestanden tegelijk open."},
      {ENFILE, "Er staan te veel bestanden tegelijk open."},
      {EFBIG, "Het bestand is te groot."},
      {EPROTO, "Er ging iets mis in het systeem (foutnummer 71)."},
  };
  for (const Case& c : cases) {
    Error error = posixError(c.err);
    EXPECT_EQ(error.code(), c.err);
    // Only the beginning is compared, so a row may leave out how its sentence goes on. EPROTO is
    // 71 on Linux, the number its row expects in the text.
    EXPECT_TRUE(error.description().starts_with(c.starts)) << c.err << ": " << error.description();
  }
}

}  // namespace
}  // namespace pagelark
