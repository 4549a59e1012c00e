// The engine's only contact with the operating system, as an environment object:
// opening a database for reading, creating the partial copy of a target, writing,
// reading back and flushing it, renaming it over the target, flushing the folder
// and removing files. The system's environment is implemented by file_posix.cc and
// file_win32.cc; tests wrap it to make any one operation fail or to simulate a
// crash after it. Paths are UTF-8.
// Every operation throws jet::Error (error.h) with a number and the file's name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "jet/error.h"

namespace jet {

// A file opened for reading only; it is never written through this interface.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  virtual uint64_t size() const = 0;
  // Reads exactly n bytes at offset; throws kDamaged naming the file if the file
  // is shorter, kPathFileAccess when the system cannot read it. Safe to call from
  // several threads at once.
  virtual void read(uint64_t offset, void* buffer, size_t n) const = 0;
  // Called now and then by a reader waiting for readers of the same file on other
  // threads; a file that reports how far reading has got reports what they read.
  virtual void idle() const {}
  virtual const std::string& path() const = 0;
};

// A new file being written. Nothing is visible under the final name until it is
// renamed there.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual void write(uint64_t offset, const void* data, size_t n) = 0;
  // Safe to call from several threads at once, while nothing is written.
  virtual void read(uint64_t offset, void* buffer, size_t n) const = 0;
  // Flushes to stable storage.
  virtual void sync() = 0;
  // Closes the handle (a file must be closed before Windows renames it); closing
  // again does nothing, and nothing else may be called after it but path().
  virtual void close() = 0;
  virtual const std::string& path() const = 0;
};

// The causes of a failed file operation the engine tells apart; each platform maps
// its own codes onto them.
enum class FileFault { kDiskFull, kAccessDenied, kSharingViolation, kIoError };

// The numbered failure for `fault` while doing `action` ("write", "rename") to the
// target `target`: kDiskFull, kPermissionDenied (denied or in use), kPathFileAccess.
// `reason` is the system's own words.
Error targetFailure(FileFault fault, const std::string& target, const std::string& action,
                    const std::string& reason);
// The same for reading the database `path`: kPermissionDenied, kAlreadyInUse for a
// sharing violation, kPathFileAccess.
Error sourceFailure(FileFault fault, const std::string& path, const std::string& action,
                    const std::string& reason);

// kPathFileAccess for `path`, where `found` ("a folder", "a device") stands
// instead of a file.
Error notAFileFailure(const std::string& path, const std::string& found);

class FileEnv {
 public:
  virtual ~FileEnv() = default;

  // The environment of the machine the engine runs on; lives as long as the program.
  static FileEnv& system();

  // Opens `path` read-only, refusing (kAlreadyInUse) while another program has it
  // open for writing: on Windows through the sharing mode, elsewhere through its
  // ".ldb" lock file being held. kFileNotFound when it does not exist, and a
  // numbered failure naming what was found when it is not a file.
  virtual std::unique_ptr<ReadableFile> openForReading(const std::string& path) = 0;

  // Creates `path`, which must not exist, for reading and writing, held so that
  // no other process may remove it while it is open. `target` is the file the
  // user asked for, named in failures.
  virtual std::unique_ptr<WritableFile> createExclusive(const std::string& path, const std::string& target) = 0;

  // Removes `path` if it exists and no other process has it open; false when it
  // did not exist. Throws kAlreadyInUse when it is open elsewhere.
  virtual bool removeIfUnused(const std::string& path, const std::string& target) = 0;

  // Renames the closed file `from` to `to`, replacing `to` in one step.
  virtual void rename(const std::string& from, const std::string& to) = 0;

  // Makes the entries of the folder holding `path` durable (a rename is not
  // durable before that on POSIX; Windows renames with write-through instead).
  virtual void syncFolder(const std::string& path) = 0;

  // Removes `path`; throws when it cannot.
  virtual void remove(const std::string& path, const std::string& target) = 0;
};

// Creates a scratch file in the folder of `beside` for data that does not fit in
// memory (sorted runs). It has no name anyone can open and is gone once the object
// is destroyed, on every path, a crash of the process included. Write failures name
// `beside`, the file the work is for.
std::unique_ptr<WritableFile> createScratchFile(const std::string& beside);

}  // namespace jet
