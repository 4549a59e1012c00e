// Numbered failures of the Jet engine. Every failure the engine reports carries one
// of the conventional Jet/VB error numbers below and a description, in our own words,
// that names the file concerned and says what the user can do. The engine throws
// jet::Error; callers outside the engine translate it at their own boundary.
#pragma once

#include <stdexcept>
#include <string>

namespace jet {

enum ErrorNumber : int {
  kOutOfMemory = 7,         // an allocation failed: the database needs more memory than there is
  kPermissionDenied = 70,   // target cannot be written: access denied or in use
  kPathFileAccess = 75,     // other path/file access error on the target
  kFileNotFound = 3024,     // source database does not exist
  kDiskFull = 3026,         // no room left on the target's disk
  kNotValidPassword = 3031, // database is protected by a password
  kDamaged = 3049,          // database is damaged (a structure is inconsistent)
  kUnrecognizedFormat = 3343,  // not a Jet 3 / Jet 4 database
  kAlreadyInUse = 3356,     // opened by another program for writing
};

class Error : public std::runtime_error {
 public:
  // `description` is UTF-8 and already names the file.
  Error(int number, const std::string& description)
      : std::runtime_error(description), number_(number) {}
  int number() const { return number_; }
  const char* description() const { return what(); }

 private:
  int number_;
};

}  // namespace jet
