// The engine's file environment on Windows (file.h). The source is opened with read
// sharing only, so a program that has it open for writing makes the open fail with
// a sharing violation, which is how Windows says "in use"; a ".ldb" that cannot be
// opened exclusively says the same. A file created exclusively is opened without
// sharing, so no other process can remove it while it is written. Renames use
// write-through, which makes them durable without flushing the folder.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "jet/error.h"
#include "jet/file.h"
#include "jet/read/lock_file.h"
#include "jet/write_behind.h"
#include "jet/env/sync.h"

namespace jet {
namespace {

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &wide[0], n);
  return wide;
}

std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result = "system error " + std::to_string(code);
  if (text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], n, nullptr, nullptr);
    LocalFree(text);
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == '.')) utf8.pop_back();
    if (!utf8.empty()) result = utf8;
  }
  return result;
}

FileFault faultOf(DWORD code) {
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FileFault::kDiskFull;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return FileFault::kAccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileFault::kSharingViolation;
    default:
      return FileFault::kIoError;
  }
}

Error targetError(DWORD code, const std::string& target, const std::string& action) {
  return targetFailure(faultOf(code), target, action, systemMessage(code));
}

// A write that the system reports as done with fewer bytes than asked, and no
// error code, has run out of room (Wine does this on a full disk).
Error shortWrite(const std::string& target) {
  return targetFailure(FileFault::kDiskFull, target, "write", "fewer bytes written than asked");
}

Error copyInUse(const std::string& target) {
  return Error(kAlreadyInUse, "A compacted copy of \"" + target +
                                  "\" is being written by another run. Wait for it to finish and try again.");
}

// True when the .ldb beside `path` exists and someone else has it open.
bool lockFileHeld(const std::string& path) {
  HANDLE h = CreateFileW(widen(lockFileOf(path)).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  DWORD code = GetLastError();
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

// The first records of the .ldb beside `path`, shared with the programs holding
// it; empty when it cannot be read.
std::vector<uint8_t> lockFileStart(const std::string& path) {
  std::vector<uint8_t> bytes(16 * kLockRecordSize);
  HANDLE h = CreateFileW(widen(lockFileOf(path)).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD got = 0;
  if (h == INVALID_HANDLE_VALUE || !ReadFile(h, bytes.data(), DWORD(bytes.size()), &got, nullptr)) got = 0;
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  bytes.resize(got);
  return bytes;
}

// "a folder", "a device", or empty for a plain file or nothing at all.
std::string oddKindOf(const std::string& path) {
  DWORD attributes = GetFileAttributesW(widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "";
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "a folder";
  if (attributes & FILE_ATTRIBUTE_DEVICE) return "a device";
  return "";
}

// Reads and writes go where the file pointer is set, not to an offset given in an
// OVERLAPPED: with one, even a call that completes at once posts a completion
// notice, which under Wine is a round trip to its server on every call. So threads
// that read one file at once take turns at its file pointer.
bool seekTo(HANDLE h, uint64_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = LONGLONG(offset);
  return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) != 0;
}

void readAt(HANDLE h, Mutex& pointer, uint64_t offset, void* buffer, size_t n, const std::string& path) {
  auto* out = static_cast<uint8_t*>(buffer);
  std::lock_guard<Mutex> hold(pointer);
  if (!seekTo(h, offset)) {
    DWORD code = GetLastError();
    throw sourceFailure(faultOf(code), path, "read", systemMessage(code));
  }
  while (n > 0) {
    DWORD chunk = n > 0x40000000 ? 0x40000000 : DWORD(n);
    DWORD got = 0;
    if (!ReadFile(h, out, chunk, &got, nullptr)) {
      DWORD code = GetLastError();
      if (code != ERROR_HANDLE_EOF) throw sourceFailure(faultOf(code), path, "read", systemMessage(code));
    }
    if (got == 0)
      throw Error(kDamaged, "The database \"" + path + "\" ends before its last page. Restore it from a backup.");
    out += got;
    n -= got;
  }
}

class Win32ReadableFile final : public ReadableFile {
 public:
  Win32ReadableFile(HANDLE h, uint64_t size, std::string path) : h_(h), size_(size), path_(std::move(path)) {}
  ~Win32ReadableFile() override { CloseHandle(h_); }
  uint64_t size() const override { return size_; }
  void read(uint64_t offset, void* buffer, size_t n) const override {
    if (offset > size_ || n > size_ - offset)
      throw Error(kDamaged, "The database \"" + path_ + "\" is shorter than its structures say. Restore it from a backup.");
    readAt(h_, pointer_, offset, buffer, n, path_);
  }
  const std::string& path() const override { return path_; }

 private:
  HANDLE h_;
  uint64_t size_;
  std::string path_;
  mutable Mutex pointer_;  // the file pointer, which each read moves
};

// A copy that must reach the disk is flushed behind its writer (write_behind.h); a
// scratch file, removed at its close, only when asked.
enum class Flushing { kBehindTheWriter, kWhenAsked };

class Win32WritableFile final : public WritableFile {
 public:
  Win32WritableFile(HANDLE h, std::string path, std::string target, Flushing flushing)
      : h_(h), path_(std::move(path)), target_(std::move(target)) {
    if (flushing == Flushing::kBehindTheWriter)
      behind_ = std::make_unique<WriteBehind>([h] { return FlushFileBuffers(h) ? 0ul : GetLastError(); }, kWriteBehindBytes);
  }
  ~Win32WritableFile() override { close(); }
  void write(uint64_t offset, const void* data, size_t n) override {
    auto* in = static_cast<const uint8_t*>(data);
    std::lock_guard<Mutex> hold(pointer_);
    if (!seekTo(h_, offset)) throw targetError(GetLastError(), target_, "write");
    while (n > 0) {
      DWORD chunk = n > 0x40000000 ? 0x40000000 : DWORD(n);
      DWORD put = 0;
      if (!WriteFile(h_, in, chunk, &put, nullptr)) throw targetError(GetLastError(), target_, "write");
      if (put < chunk) throw shortWrite(target_);
      in += put;
      n -= put;
      if (behind_) behind_->wrote(put);
    }
  }
  void read(uint64_t offset, void* buffer, size_t n) const override { readAt(h_, pointer_, offset, buffer, n, path_); }
  void sync() override {
    if (const unsigned long code = behind_ ? behind_->failure() : 0) throw targetError(DWORD(code), target_, "flush");
    if (!FlushFileBuffers(h_)) throw targetError(GetLastError(), target_, "flush");
  }
  void close() override {
    behind_.reset();  // before the handle it flushes goes
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }
  const std::string& path() const override { return path_; }

 private:
  HANDLE h_;
  std::string path_;
  std::string target_;
  mutable Mutex pointer_;  // the file pointer, which each read and write moves
  std::unique_ptr<WriteBehind> behind_;
};

class Win32FileEnv final : public FileEnv {
 public:
  std::unique_ptr<ReadableFile> openForReading(const std::string& path) override {
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME)
        throw Error(kFileNotFound, "The database \"" + path + "\" was not found. Check its name and folder.");
      std::string found = oddKindOf(path);
      if (!found.empty()) throw notAFileFailure(path, found);
      if (faultOf(code) == FileFault::kSharingViolation) throw inUseFailure(path, lockFileStart(path));
      throw sourceFailure(faultOf(code), path, "open", systemMessage(code));
    }
    LARGE_INTEGER size{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
      CloseHandle(h);
      throw notAFileFailure(path, "a device");
    }
    if (lockFileHeld(path)) {
      CloseHandle(h);
      throw inUseFailure(path, lockFileStart(path));
    }
    return std::make_unique<Win32ReadableFile>(h, uint64_t(size.QuadPart), path);
  }

  std::unique_ptr<WritableFile> createExclusive(const std::string& path, const std::string& target) override {
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD code = GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) throw copyInUse(target);
      throw targetError(code, target, "create");
    }
    return std::make_unique<Win32WritableFile>(h, path, target, Flushing::kBehindTheWriter);
  }

  bool removeIfUnused(const std::string& path, const std::string& target) override {
    if (DeleteFileW(widen(path).c_str())) return true;
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
    if (code == ERROR_SHARING_VIOLATION) throw copyInUse(target);
    throw targetError(code, target, "remove " + path);
  }

  void rename(const std::string& from, const std::string& to) override {
    // Windows will not replace a read-only file; Wine, run by root, would: refused
    // here the same way on both.
    DWORD attributes = GetFileAttributesW(widen(to).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      throw targetFailure(FileFault::kAccessDenied, to, "replace", "it is marked read-only");
    if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      DWORD code = GetLastError();
      std::string found = oddKindOf(to);
      if (!found.empty()) throw notAFileFailure(to, found);
      throw targetError(code, to, "replace");
    }
  }

  void syncFolder(const std::string&) override {}

  void remove(const std::string& path, const std::string& target) override {
    if (!DeleteFileW(widen(path).c_str())) throw targetError(GetLastError(), target, "remove " + path);
  }
};

}  // namespace

FileEnv& FileEnv::system() {
  static Win32FileEnv env;
  return env;
}

// The system deletes the file when its one handle closes, whatever ends the process.
std::unique_ptr<WritableFile> createScratchFile(const std::string& beside) {
  static std::atomic<unsigned> counter{0};  // tables read at once sort at once
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = beside + ".sort-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(GetTickCount()) + "-" + std::to_string(++counter);
    HANDLE h = CreateFileW(widen(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) return std::make_unique<Win32WritableFile>(h, name, beside, Flushing::kWhenAsked);
    DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) throw targetError(code, beside, "create scratch file");
  }
  throw Error(kPathFileAccess, "Cannot create a scratch file beside \"" + beside + "\". Clean up its folder and try again.");
}

}  // namespace jet
