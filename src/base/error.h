#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace pagelark {

// Where an error comes from. Two errors are the same failure when their
// domain and code agree; the description is what the user is shown.
enum class ErrorDomain {
  store,     // StoreError; code is the case
  posix,     // errno of a failed system call
  file,      // one of the standard FileError cases
  glib,      // a GError passed through with its own message
  transfer,  // a failed download
  json,      // a JSON text that does not decode
  ocr,       // OcrError; code is the case
};

// The standard file errors that several operations raise without a text of
// their own.
enum class FileError {
  noSuchFile = 1,
  corruptFile = 2,
  writeUnknown = 3,
  unsupported = 4,
};

class Error {
 public:
  Error(ErrorDomain domain, int code, std::string description)
      : domain_(domain), code_(code), description_(std::move(description)) {}

  ErrorDomain domain() const { return domain_; }
  int code() const { return code_; }
  // The text shown to the user: in an alert, as a bridge error, in an event.
  const std::string& description() const { return description_; }

  friend bool operator==(const Error& a, const Error& b) { return a.domain_ == b.domain_ && a.code_ == b.code_; }

 private:
  ErrorDomain domain_;
  int code_;
  std::string description_;
};

// Errno `err` with a Dutch sentence for the user: the common errors of
// files and disks each in words of their own, any other with its number.
Error posixError(int err);
Error fileError(FileError which);
Error glibError(int code, std::string message);

// A value or the error that prevented it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }

 private:
  Error error_{ErrorDomain::posix, 0, {}};
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace pagelark
