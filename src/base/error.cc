#include "base/error.h"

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
      return Error(ErrorDomain::file, int(which), "Het bestand bestaat niet.");
    case FileError::corruptFile:
      return Error(ErrorDomain::file, int(which),
                   "Het bestand is beschadigd of heeft een onbekende indeling.");
    case FileError::writeUnknown:
      return Error(ErrorDomain::file, int(which),
                   "Het bestand kan door een onbekende fout niet worden bewaard.");
    case FileError::unsupported:
      return Error(ErrorDomain::file, int(which), "Deze functie wordt niet ondersteund.");
  }
  return Error(ErrorDomain::file, int(which), "Onbekende fout.");
}

Error glibError(int code, std::string message) {
  return Error(ErrorDomain::glib, code, std::move(message));
}

}  // namespace pagelark
