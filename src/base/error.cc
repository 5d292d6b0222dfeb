/*
 * Builds errors that pair a code for the program with a sentence for the user. Callers should
 * compare codes, not descriptions, because several errno values share one sentence.
 */
#include "base/error.h"
#include "base/texts.h"

#include <cerrno>
#include <string>

namespace pagelark {

std::string describePosixError(int err) {
  switch (err) {
    case ENOSPC:
      return std::string(texts::diskFull);
    case EDQUOT:
      return std::string(texts::quotaFull);
    case EROFS:
      return std::string(texts::readOnlyDisk);
    // Both refusals read the same to the user; posixError() still keeps the exact errno as the
    // code.
    case EACCES:
    case EPERM:
      return std::string(texts::noPermission);
    case ENOENT:
      return std::string(texts::noSuchFileOrFolder);
    case EIO:
      return std::string(texts::diskFailed);
    case EMFILE:
    case ENFILE:
      return std::string(texts::tooManyOpenFiles);
    case EFBIG:
      return std::string(texts::fileTooLarge);
    case ENAMETOOLONG:
      return std::string(texts::nameTooLong);
    case ENOTDIR:
      return std::string(texts::notAFolder);
    case EISDIR:
      return std::string(texts::isAFolder);
    case EEXIST:
      return std::string(texts::alreadyExists);
    case ENOTEMPTY:
      return std::string(texts::folderNotEmpty);
    case EBUSY:
    case ETXTBSY:
      return std::string(texts::fileBusy);
    case ELOOP:
      return std::string(texts::linkRefused);
    case ENOMEM:
      return std::string(texts::outOfMemory);
    case EXDEV:
      return std::string(texts::otherDevice);
    default:
      // Adds the number and closes the parenthesis, which the text constant therefore has to open:
      // errno 71 appends "71).".
      return std::string(texts::systemErrorNumbered) + std::to_string(err) + ").";
  }
}

// The system's own words are English (or whatever the C library's locale
// says); the user reads Dutch sentences, the number keeps what they mean.
Error posixError(int err) { return Error(ErrorDomain::posix, err, describePosixError(err)); }

Error fileError(FileError which) {
  // Has no default, so that a compiler can warn when a new case lacks its text.
  switch (which) {
    case FileError::noSuchFile:
      return Error(ErrorDomain::file, int(which), std::string(texts::noSuchFile));
    case FileError::corruptFile:
      return Error(ErrorDomain::file, int(which), std::string(texts::corruptFile));
    case FileError::writeUnknown:
      return Error(ErrorDomain::file, int(which), std::string(texts::writeUnknown));
    case FileError::unsupported:
      return Error(ErrorDomain::file, int(which), std::string(texts::unsupported));
  }
  // Reached only by a value outside the named cases, such as one cast from an integer; its number
  // is kept as the code.
  return Error(ErrorDomain::file, int(which), std::string(texts::unknownError));
}

// The message is shown to the user exactly as passed in, without translation.
Error glibError(int code, std::string message) { return Error(ErrorDomain::glib, code, std::move(message)); }

}  // namespace pagelark
