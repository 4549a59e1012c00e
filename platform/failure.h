// The one kind of failure the program knows: a conventional error number with a
// description for people that names the file concerned. File services and the
// database engine raise it; nothing catches it except the top-level failure report,
// which shows both parts and ends the program.
#pragma once

#include <exception>
#include <string>

namespace pellorin {

enum FailureNumber : int {
  kOutOfMemory = 7,
  kInternalError = 51,      // an unexpected fault inside the program itself
  kFileNotFound = 53,
  kDiskFull = 61,
  kPermissionDenied = 70,   // access denied, or the file is in use
  kPathFileAccess = 75,     // any other path or file access error
  kPathNotFound = 76,
};

class Failure : public std::exception {
 public:
  Failure(int number, std::wstring description)
      : number_(number), description_(std::move(description)) {}

  int number() const { return number_; }
  const std::wstring& description() const { return description_; }
  const char* what() const noexcept override { return "Pellorin failure"; }

 private:
  int number_;
  std::wstring description_;
};

}  // namespace pellorin
