// The engine's file environment on POSIX systems (file.h). A database is "in use"
// while another process holds a lock on its ".ldb" file; a stale .ldb nobody locks
// does not block. A file created exclusively carries a write lock while it is open,
// which is how a later run tells a partial copy being written from one left behind.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "jet/error.h"
#include "jet/write_behind.h"
#include "jet/file.h"
#include "jet/read/lock_file.h"

namespace jet {
namespace {

std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

FileFault faultOf(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileFault::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return FileFault::kAccessDenied;
    case ETXTBSY:
    case EBUSY:
      return FileFault::kSharingViolation;
    default:
      return FileFault::kIoError;
  }
}

Error targetError(int err, const std::string& target, const std::string& action) {
  return targetFailure(faultOf(err), target, action, std::strerror(err));
}

// True when another process holds a lock on any byte of the open file `fd`.
bool lockedElsewhere(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  return ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// True when another process holds a lock on the .ldb beside `path`.
bool lockFileHeld(const std::string& path) {
  int fd = ::open(lockFileOf(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = lockedElsewhere(fd);
  ::close(fd);
  return held;
}

// The first records of the .ldb beside `path`; empty when it cannot be read.
std::vector<uint8_t> lockFileStart(const std::string& path) {
  std::vector<uint8_t> bytes(16 * kLockRecordSize);
  int fd = ::open(lockFileOf(path).c_str(), O_RDONLY | O_CLOEXEC);
  ssize_t got = fd < 0 ? -1 : ::pread(fd, bytes.data(), bytes.size(), 0);
  if (fd >= 0) ::close(fd);
  bytes.resize(got > 0 ? size_t(got) : 0);
  return bytes;
}

void readAt(int fd, uint64_t offset, void* buffer, size_t n, const std::string& path) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    ssize_t got = ::pread(fd, out, n, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw sourceFailure(faultOf(errno), path, "read", std::strerror(errno));
    if (got == 0)
      throw Error(kDamaged, "The database \"" + path + "\" ends before its last page. Restore it from a backup.");
    out += got;
    offset += uint64_t(got);
    n -= size_t(got);
  }
}

// What `mode` says a path is, for a failure that names what was found.
std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(int fd, uint64_t size, std::string path) : fd_(fd), size_(size), path_(std::move(path)) {}
  ~PosixReadableFile() override { ::close(fd_); }
  uint64_t size() const override { return size_; }
  void read(uint64_t offset, void* buffer, size_t n) const override {
    if (offset > size_ || n > size_ - offset)
      throw Error(kDamaged, "The database \"" + path_ + "\" is shorter than its structures say. Restore it from a backup.");
    readAt(fd_, offset, buffer, n, path_);
  }
  const std::string& path() const override { return path_; }

 private:
  int fd_;
  uint64_t size_;
  std::string path_;
};

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(int fd, std::string path, std::string target)
      : fd_(fd),
        path_(std::move(path)),
        target_(std::move(target)),
        behind_(std::make_unique<WriteBehind>(
            [fd] { return ::fdatasync(fd) == 0 ? 0ul : static_cast<unsigned long>(errno); }, kWriteBehindBytes)) {}
  ~PosixWritableFile() override { close(); }
  void write(uint64_t offset, const void* data, size_t n) override {
    auto* in = static_cast<const uint8_t*>(data);
    const size_t asked = n;
    while (n > 0) {
      ssize_t put = ::pwrite(fd_, in, n, off_t(offset));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) throw targetError(errno, target_, "write");
      in += put;
      offset += uint64_t(put);
      n -= size_t(put);
    }
    behind_->wrote(asked);
  }
  void read(uint64_t offset, void* buffer, size_t n) const override { readAt(fd_, offset, buffer, n, path_); }
  void sync() override {
    if (const unsigned long code = behind_ ? behind_->failure() : 0) throw targetError(int(code), target_, "flush");
    if (::fsync(fd_) != 0) throw targetError(errno, target_, "flush");
  }
  void close() override {
    behind_.reset();  // before the descriptor it flushes goes
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  const std::string& path() const override { return path_; }

 private:
  int fd_;
  std::string path_;
  std::string target_;
  std::unique_ptr<WriteBehind> behind_;
};

class PosixFileEnv final : public FileEnv {
 public:
  std::unique_ptr<ReadableFile> openForReading(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      int err = errno;
      if (err == ENOENT || err == ENOTDIR)
        throw Error(kFileNotFound, "The database \"" + path + "\" was not found. Check its name and folder.");
      throw sourceFailure(faultOf(err), path, "open", std::strerror(err));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      std::string found = kindOf(st.st_mode);
      ::close(fd);
      throw notAFileFailure(path, found);
    }
    if (lockFileHeld(path)) {
      ::close(fd);
      throw inUseFailure(path, lockFileStart(path));
    }
    return std::make_unique<PosixReadableFile>(fd, uint64_t(st.st_size), path);
  }

  std::unique_ptr<WritableFile> createExclusive(const std::string& path, const std::string& target) override {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) throw copyInUse(target);
    if (fd < 0) throw targetError(errno, target, "create");
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &lock) != 0) {
      int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      throw targetError(err, target, "lock");
    }
    return std::make_unique<PosixWritableFile>(fd, path, target);
  }

  bool removeIfUnused(const std::string& path, const std::string& target) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) return false;
    if (fd >= 0) {
      bool held = lockedElsewhere(fd);
      ::close(fd);
      if (held) throw copyInUse(target);
    }
    if (::unlink(path.c_str()) == 0) return true;
    if (errno == ENOENT) return false;
    throw targetError(errno, target, "remove " + path);
  }

  void rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) == 0) return;
    int err = errno;
    struct stat st {};
    if (::stat(to.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw notAFileFailure(to, kindOf(st.st_mode));
    throw targetError(err, to, "rename");
  }

  void syncFolder(const std::string& path) override {
    int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (dir < 0) throw targetError(errno, path, "open its folder");
    int result = ::fsync(dir);
    int err = errno;
    ::close(dir);
    // Some file systems cannot flush a folder at all; their renames are as durable as they get.
    if (result != 0 && err != EINVAL) throw targetError(err, path, "flush its folder");
  }

  void remove(const std::string& path, const std::string& target) override {
    if (::unlink(path.c_str()) != 0) throw targetError(errno, target, "remove " + path);
  }

 private:
  static Error copyInUse(const std::string& target) {
    return Error(kAlreadyInUse, "A compacted copy of \"" + target +
                                    "\" is being written by another run. Wait for it to finish and try again.");
  }
};

// Unlinked as soon as it is created: only its descriptor reaches it, and the system
// frees it when that closes.
class PosixScratchFile final : public WritableFile {
 public:
  PosixScratchFile(int fd, std::string beside) : fd_(fd), beside_(std::move(beside)) {}
  ~PosixScratchFile() override { close(); }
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
  void sync() override {}
  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  const std::string& path() const override { return beside_; }

 private:
  int fd_;
  std::string beside_;
};

}  // namespace

FileEnv& FileEnv::system() {
  static PosixFileEnv env;
  return env;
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

}  // namespace jet
