// The engine's file layer on POSIX systems (file.h). A database is "in use" while
// another process holds a lock on its ".ldb" file; a stale .ldb nobody locks does not
// block. The target is written as a unique temporary sibling, synced, renamed over the
// target and the folder synced, so a crash leaves either the old or the new target.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "jet/error.h"
#include "jet/file.h"

namespace jet {
namespace {

// The folder whose entry changes when a file is renamed onto `path`: "/d/a.mdb" gives "/d". A bare
// name gives "." and "/a.mdb" gives "/", since cutting at slash 0 would leave an empty name that
// cannot be opened.
std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string lockFileOf(const std::string& path) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of('/');
  // A dot counts as an extension only after the last slash: "/d/sales.mdb" becomes "/d/sales.ldb",
  // but "/data.d/base" becomes "/data.d/base.ldb".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".ldb";
  return path.substr(0, dot) + ".ldb";
}

// Maps errno of a failed write-side call to our number for the target.
Error targetError(int err, const std::string& target, const char* what) {
  std::string reason = std::strerror(err);
  if (err == ENOSPC || err == EDQUOT)
    return Error(kDiskFull, "The disk holding \"" + target + "\" is full (" + reason +
                                "). Free some space and compact again.");
  if (err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY || err == EBUSY)
    return Error(kPermissionDenied, "Cannot write \"" + target + "\" (" + what + ": " + reason +
                                        "). Check that the folder is writable and the file is not in use.");
  return Error(kPathFileAccess, "Cannot write \"" + target + "\" (" + what + ": " + reason +
                                    "). Check that the folder exists and is writable.");
}

// True when another process holds a lock on the .ldb beside `path`.
bool lockFileHeld(const std::string& path) {
  int fd = ::open(lockFileOf(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // F_GETLK only asks and takes no lock. A write lock conflicts with read and write locks alike,
  // and length 0 reaches to the end of the file however it grows, so a lock on any byte is found.
  // The call overwrites l_type with F_UNLCK when nothing conflicts.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;
  bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

// Fills the whole buffer or throws. pread may return less than asked: if 4096 bytes at 8192 bring
// 1000, the next round asks for 3096 at 9192. A result of 0 is the end of the file and counts as
// damage, since callers ask only for bytes they expect to exist.
void readAt(int fd, uint64_t offset, void* buffer, size_t n, const std::string& path) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    ssize_t got = ::pread(fd, out, n, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0)
      throw Error(kDamaged, "The database \"" + path +
                                "\" ends before its last page or cannot be read. Restore it from a backup.");
    out += got;
    offset += uint64_t(got);
    n -= size_t(got);
  }
}

class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(int fd, uint64_t size, std::string path) : fd_(fd), size_(size), path_(std::move(path)) {}
  ~PosixReadableFile() override { ::close(fd_); }
  uint64_t size() const override { return size_; }
  void read(uint64_t offset, void* buffer, size_t n) const override {
    // Compared by subtraction, because offset + n could wrap around for values taken from a
    // damaged file. With size 8192 and offset 4096, n = 4096 passes and 4097 throws; n = 0 at the
    // very end is allowed.
    if (offset > size_ || n > size_ - offset)
      throw Error(kDamaged, "The database \"" + path_ + "\" is shorter than its structures say. Restore it from a backup.");
    readAt(fd_, offset, buffer, n, path_);
  }
  const std::string& path() const override { return path_; }

 private:
  int fd_;
  // Taken once when the file is opened; later growth of the file is not seen.
  uint64_t size_;
  std::string path_;
};

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(int fd, std::string path, std::string target)
      : fd_(fd), path_(std::move(path)), target_(std::move(target)) {}
  // Closes but does not unlink: the file on disk goes away only through commitTemporary's rename
  // or discardTemporary.
  ~PosixWritableFile() override { closeFile(); }
  void write(uint64_t offset, const void* data, size_t n) override {
    auto* in = static_cast<const uint8_t*>(data);
    while (n > 0) {
      // pwrite may accept fewer bytes than given, so the loop advances by what was put. An
      // interrupted call is repeated with the same range.
      ssize_t put = ::pwrite(fd_, in, n, off_t(offset));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) throw targetError(errno, target_, "write");
      in += put;
      offset += uint64_t(put);
      n -= size_t(put);
    }
  }
  // No size is tracked here, so reading past what was written surfaces as the end-of-file error of
  // readAt.
  void read(uint64_t offset, void* buffer, size_t n) const override { readAt(fd_, offset, buffer, n, path_); }
  void sync() override {
    if (::fsync(fd_) != 0) throw targetError(errno, target_, "flush");
  }
  const std::string& path() const override { return path_; }
  // May be called again: commitTemporary and discardTemporary close early, then the destructor
  // runs. The -1 keeps that second call from closing a descriptor number the process has reused
  // meanwhile.
  void closeFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  std::string path_;
  // Used only in error messages, so that the user reads the name of the requested file and not the
  // temporary one.
  std::string target_;
};

// Unlinked as soon as it is created: only its descriptor reaches it, and the system
// frees it when that closes.
class PosixScratchFile final : public WritableFile {
 public:
  PosixScratchFile(int fd, std::string beside) : fd_(fd), beside_(std::move(beside)) {}
  ~PosixScratchFile() override { ::close(fd_); }
  void write(uint64_t offset, const void* data, size_t n) override {
    auto* in = static_cast<const uint8_t*>(data);
    while (n > 0) {
      ssize_t put = ::pwrite(fd_, in, n, off_t(offset));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) throw targetError(errno, beside_, "write scratch file");
      in += put;
      offset += uint64_t(put);
      n -= size_t(put);
    }
  }
  void read(uint64_t offset, void* buffer, size_t n) const override { readAt(fd_, offset, buffer, n, beside_); }
  // Nothing to make durable: the file has no name and cannot outlive its descriptor.
  void sync() override {}
  // The file's own name is already gone, so this is the path it was created beside.
  const std::string& path() const override { return beside_; }

 private:
  int fd_;
  std::string beside_;
};

}  // namespace

// Until the reader object exists nothing owns the descriptor, so each failure after the open
// closes it before throwing.
std::unique_ptr<ReadableFile> openDatabaseForReading(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Kept at once, as building the message may change errno.
    int err = errno;
    if (err == ENOENT || err == ENOTDIR)
      throw Error(kFileNotFound, "The database \"" + path + "\" was not found. Check its name and folder.");
    throw Error(kPathFileAccess, "The database \"" + path + "\" cannot be opened (" + std::strerror(err) +
                                     "). Check that you may read it.");
  }
  struct stat st {};
  // Opening a folder read-only succeeds on POSIX, so the type is checked here. fstat works on the
  // open descriptor, so the type and size belong to the very file that will be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Error(kFileNotFound, "\"" + path + "\" is not a database file. Check its name and folder.");
  }
  if (lockFileHeld(path)) {
    ::close(fd);
    throw Error(kAlreadyInUse, "The database \"" + path +
                                   "\" is open in another program. Close that program and try again.");
  }
  return std::make_unique<PosixReadableFile>(fd, uint64_t(st.st_size), path);
}

std::unique_ptr<WritableFile> createTemporarySibling(const std::string& target) {
  std::string pattern = target + ".tmp-XXXXXX";
  // mkstemp writes the chosen name over the six X's, so it needs a writable, null-terminated
  // buffer. The file sits beside the target because rename cannot cross file systems.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) throw targetError(errno, target, "create temporary file");
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // mkstemp creates the file private to us; the database should read like any other file.
  ::fchmod(fd, 0644);
  return std::make_unique<PosixWritableFile>(fd, std::string(name.data()), target);
}

std::unique_ptr<WritableFile> createScratchFile(const std::string& beside) {
  std::string pattern = beside + ".sort-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) throw targetError(errno, beside, "create scratch file");
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::unlink(name.data());
  return std::make_unique<PosixScratchFile>(fd, beside);
}

// `temp` must come from createTemporarySibling, as the cast below is unchecked. The order matters:
// data reaches the disk before the new name does, or a crash could leave the target pointing at
// incomplete contents.
void commitTemporary(std::unique_ptr<WritableFile> temp, const std::string& target) {
  auto* file = static_cast<PosixWritableFile*>(temp.get());
  file->sync();
  file->closeFile();
  if (::rename(file->path().c_str(), target.c_str()) != 0) {
    // Saved before unlink, which may overwrite errno.
    int err = errno;
    ::unlink(file->path().c_str());
    throw targetError(err, target, "rename");
  }
  // The rename is durable only once the folder's entry is on disk.
  int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_CLOEXEC);
  // A folder that cannot be opened is passed over: the target has already been replaced, so
  // throwing would report a failed commit.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// Accepts null. Cleanup failures are ignored, so it can run while another error is being handled.
void discardTemporary(std::unique_ptr<WritableFile> temp) noexcept {
  if (!temp) return;
  auto* file = static_cast<PosixWritableFile*>(temp.get());
  file->closeFile();
  ::unlink(file->path().c_str());
}

}  // namespace jet
