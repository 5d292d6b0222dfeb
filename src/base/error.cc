#include "base/error.h"
#include "base/texts.h"

#include <cerrno>

namespace pagelark {

namespace {

// What the user reads for errno `err`: the system's own text is English
// (the app runs in whatever locale it was started in) and says nothing of
// what to do.
std::string_view posixText(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
      return texts::diskFull;
    case EACCES:
    case EPERM:
      return texts::noPermission;
    case EROFS:
      return texts::readOnlyDisk;
    case ENOENT:
      return texts::noSuchFileOrFolder;
    case EEXIST:
    case ENOTEMPTY:
      return texts::alreadyExists;
    case ENOTDIR:
      return texts::notAFolder;
    case EISDIR:
      return texts::isAFolder;
    case EFBIG:
    case EOVERFLOW:
      return texts::fileTooLarge;
    case EIO:
      return texts::diskFailure;
    case EMFILE:
    case ENFILE:
      return texts::tooManyFiles;
    case ELOOP:
      return texts::isALink;
    case ENAMETOOLONG:
      return texts::nameTooLong;
    case EBUSY:
    case EAGAIN:
    case ETXTBSY:
      return texts::fileBusy;
    case ENOMEM:
      return texts::outOfMemory;
    default:
      return texts::systemCallFailed;
  }
}

}  // namespace

Error posixError(int err) { return Error(ErrorDomain::posix, err, std::string(posixText(err))); }

Error fileError(FileError which) {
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
  return Error(ErrorDomain::file, int(which), std::string(texts::unknownError));
}

Error glibError(int code, std::string message) {
  return Error(ErrorDomain::glib, code, std::move(message));
}

}  // namespace pagelark
