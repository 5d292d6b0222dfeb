#include "base/error.h"
#include "base/texts.h"

#include <cstring>

namespace pagelark {

Error posixError(int err) {
  char buffer[256];
  // GNU strerror_r returns a pointer that may or may not be `buffer`.
  const char* text = strerror_r(err, buffer, sizeof buffer);
  return Error(ErrorDomain::posix, err, text);
}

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
