// The engine's only contact with the operating system: whole-file reads and writes
// of database files, a temporary sibling renamed over the target, and the lock check
// that keeps the engine away from a database another program is writing.
// Implemented by file_posix.cc and file_win32.cc; paths are UTF-8.
// Every function throws jet::Error (error.h) with a number and the file's name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace jet {

// A file opened for reading only; it is never written through this interface.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  virtual uint64_t size() const = 0;
  // Reads exactly n bytes at offset; throws kDamaged naming the file if the file
  // is shorter.
  virtual void read(uint64_t offset, void* buffer, size_t n) const = 0;
  virtual const std::string& path() const = 0;
};

// A new file being written. Nothing is visible under the final name until commit().
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual void write(uint64_t offset, const void* data, size_t n) = 0;
  virtual void read(uint64_t offset, void* buffer, size_t n) const = 0;
  // Flushes to stable storage.
  virtual void sync() = 0;
  virtual const std::string& path() const = 0;
};

// Opens `path` read-only, refusing (kAlreadyInUse) while another program has it
// open for writing: on Windows through the sharing mode, elsewhere through its
// ".ldb" lock file being held. kFileNotFound when it does not exist.
std::unique_ptr<ReadableFile> openDatabaseForReading(const std::string& path);

// Creates a fresh temporary sibling of `target` (same folder) for writing.
std::unique_ptr<WritableFile> createTemporarySibling(const std::string& target);

// Atomically replaces `target` with the temporary file (closing it first).
void commitTemporary(std::unique_ptr<WritableFile> temp, const std::string& target);

// Removes a temporary file that will not be committed; never throws.
void discardTemporary(std::unique_ptr<WritableFile> temp) noexcept;

// Creates a scratch file in the folder of `beside` for data that does not fit in
// memory (sorted runs). It has no name anyone can open and is gone once the object
// is destroyed, on every path, a crash of the process included. Write failures name
// `beside`, the file the work is for.
std::unique_ptr<WritableFile> createScratchFile(const std::string& beside);

}  // namespace jet
