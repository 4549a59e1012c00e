// The engine's file layer on Windows (file.h). The source is opened with read sharing
// only, so a program that has it open for writing makes the open fail with a sharing
// violation, which is how Windows says "in use"; a ".ldb" that cannot be opened
// exclusively says the same. The target is written as a unique temporary sibling,
// flushed and moved over the target with write-through.
#include <windows.h>

#include <string>
#include <vector>

#include "jet/error.h"
#include "jet/file.h"

namespace jet {
namespace {

std::wstring widen(const std::string& utf8) {
  // MultiByteToWideChar treats a length of 0 as an error, so the empty string is answered here.
  if (utf8.empty()) return std::wstring();
  // The first call only measures, the second converts. With an explicit byte count no terminator
  // is included, so n is exactly the string's length: the 6 bytes of "é.mdb" give 5 wide
  // characters.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &wide[0], n);
  return wide;
}

std::string lockFileOf(const std::string& path) {
  size_t dot = path.find_last_of('.');
  // Windows accepts both separators, so "C:\data.d\base" and "C:/data.d/base" both keep the
  // folder's dot and get ".ldb" appended.
  size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".ldb";
  return path.substr(0, dot) + ".ldb";
}

std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast of a pointer to a pointer and the LocalFree below. IGNORE_INSERTS leaves placeholders
  // such as %1 alone, as no arguments are passed for them.
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // The fallback when the system has no text for the code, or only an empty one: 112 would read
  // "system error 112".
  std::string result = "system error " + std::to_string(code);
  if (text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // A source length of -1 makes n count the terminator, so the string gets n - 1 characters. The
    // conversion below still writes n, its final zero landing on the string's own terminator. The
    // trailing period and line break are then trimmed, because the text is placed inside
    // parentheses.
    std::string utf8(size_t(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], n, nullptr, nullptr);
    LocalFree(text);
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == '.')) utf8.pop_back();
    if (!utf8.empty()) result = utf8;
  }
  return result;
}

// Maps GetLastError of a failed write-side call to our number for the target.
Error targetError(DWORD code, const std::string& target, const char* what) {
  std::string reason = systemMessage(code);
  if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL)
    return Error(kDiskFull, "The disk holding \"" + target + "\" is full (" + reason +
                                "). Free some space and compact again.");
  // On the write side a sharing or lock violation means that another program has the target open,
  // so it is reported with the permission errors and not as kAlreadyInUse, which is for the
  // source.
  if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
      code == ERROR_WRITE_PROTECT)
    return Error(kPermissionDenied, "Cannot write \"" + target + "\" (" + what + ": " + reason +
                                        "). Check that the folder is writable and the file is not in use.");
  return Error(kPathFileAccess, "Cannot write \"" + target + "\" (" + what + ": " + reason +
                                    "). Check that the folder exists and is writable.");
}

// Shared by the two ways of finding the source in use: the refused open and the held .ldb.
Error inUse(const std::string& path) {
  return Error(kAlreadyInUse,
               "The database \"" + path + "\" is open in another program. Close that program and try again.");
}

// True when the .ldb beside `path` exists and someone else has it open.
bool lockFileHeld(const std::string& path) {
  // Share mode 0 makes the open fail if anybody has the file open, whatever for. OPEN_EXISTING
  // keeps the probe from creating a .ldb.
  HANDLE h = CreateFileW(widen(lockFileOf(path)).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    // Success shows that nobody holds it; it is closed at once, since this handle would shut out
    // other programs.
    CloseHandle(h);
    return false;
  }
  DWORD code = GetLastError();
  // Any other failure, a missing .ldb above all, counts as not held.
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

// Fills the whole buffer or throws, reading at an explicit position so that no file pointer has to
// be moved first.
void readAt(HANDLE h, uint64_t offset, void* buffer, size_t n, const std::string& path) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    OVERLAPPED at{};
    // The 64-bit offset travels in two halves: 0x100001000 becomes Offset 0x1000 and OffsetHigh 1.
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    // ReadFile takes a 32-bit count, so larger requests go in pieces of at most 1 GiB; 2.5 GiB
    // takes at least three rounds.
    DWORD chunk = n > 0x40000000 ? 0x40000000 : DWORD(n);
    DWORD got = 0;
    // Reading at or past the end may come back as a failure or as zero bytes; both must stop the
    // loop.
    if (!ReadFile(h, out, chunk, &got, &at) || got == 0)
      throw Error(kDamaged, "The database \"" + path +
                                "\" ends before its last page or cannot be read. Restore it from a backup.");
    out += got;
    offset += got;
    n -= got;
  }
}

class Win32ReadableFile final : public ReadableFile {
 public:
  Win32ReadableFile(HANDLE h, uint64_t size, std::string path) : h_(h), size_(size), path_(std::move(path)) {}
  ~Win32ReadableFile() override { CloseHandle(h_); }
  uint64_t size() const override { return size_; }
  void read(uint64_t offset, void* buffer, size_t n) const override {
    // Subtraction avoids the wrap-around that offset + n could suffer. For size 4096, offset 4096
    // passes only with n = 0.
    if (offset > size_ || n > size_ - offset)
      throw Error(kDamaged, "The database \"" + path_ + "\" is shorter than its structures say. Restore it from a backup.");
    readAt(h_, offset, buffer, n, path_);
  }
  const std::string& path() const override { return path_; }

 private:
  HANDLE h_;
  uint64_t size_;
  std::string path_;
};

// Serves temporary siblings and scratch files alike; they differ only in the flags their handle
// was created with. For a scratch file, target_ is the path it lies beside, and closing the handle
// deletes it.
class Win32WritableFile final : public WritableFile {
 public:
  Win32WritableFile(HANDLE h, std::string path, std::string target)
      : h_(h), path_(std::move(path)), target_(std::move(target)) {}
  ~Win32WritableFile() override { closeFile(); }
  void write(uint64_t offset, const void* data, size_t n) override {
    auto* in = static_cast<const uint8_t*>(data);
    while (n > 0) {
      OVERLAPPED at{};
      at.Offset = DWORD(offset);
      at.OffsetHigh = DWORD(offset >> 32);
      // The same 1 GiB limit as in readAt, for WriteFile's 32-bit count.
      DWORD chunk = n > 0x40000000 ? 0x40000000 : DWORD(n);
      DWORD put = 0;
      if (!WriteFile(h_, in, chunk, &put, &at)) throw targetError(GetLastError(), target_, "write");
      in += put;
      offset += put;
      n -= put;
    }
  }
  void read(uint64_t offset, void* buffer, size_t n) const override { readAt(h_, offset, buffer, n, path_); }
  void sync() override {
    if (!FlushFileBuffers(h_)) throw targetError(GetLastError(), target_, "flush");
  }
  const std::string& path() const override { return path_; }
  // Safe to repeat: the handle is marked invalid, so the destructor does nothing after an early
  // close by commitTemporary or discardTemporary.
  void closeFile() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
  std::string path_;
  std::string target_;
};

}  // namespace

// The handle lives as long as the returned object, and its sharing mode keeps other programs from
// opening the database for writing during that time.
std::unique_ptr<ReadableFile> openDatabaseForReading(const std::string& path) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Read before anything else, because later system calls replace the last error.
    DWORD code = GetLastError();
    // A name with characters Windows forbids cannot belong to an existing file, so it is reported
    // as not found.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME)
      throw Error(kFileNotFound, "The database \"" + path + "\" was not found. Check its name and folder.");
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) throw inUse(path);
    throw Error(kPathFileAccess, "The database \"" + path + "\" cannot be opened (" + systemMessage(code) +
                                     "). Check that you may read it.");
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) {
    CloseHandle(h);
    throw Error(kPathFileAccess, "The size of the database \"" + path + "\" cannot be read.");
  }
  // Checked even though the open succeeded: a program may hold the .ldb while its access to the
  // database itself does not conflict. The handle has no owner yet, so it is closed before
  // throwing.
  if (lockFileHeld(path)) {
    CloseHandle(h);
    throw inUse(path);
  }
  return std::make_unique<Win32ReadableFile>(h, uint64_t(size.QuadPart), path);
}

std::unique_ptr<WritableFile> createTemporarySibling(const std::string& target) {
  // A unique name from the process id and a counter; CREATE_NEW refuses a clash.
  static unsigned counter = 0;
  // Only a name clash is worth another try, with a new counter value. Other errors would recur, so
  // they are thrown at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Gives names such as "sales.mdb.tmp-4120-93500-1". The tick count separates runs that happen
    // to get the same process id.
    std::string name = target + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(GetTickCount()) + "-" + std::to_string(++counter);
    // Opened for reading too, because read() works on this handle, and with no sharing, so no one
    // sees a half-written file.
    HANDLE h = CreateFileW(widen(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return std::make_unique<Win32WritableFile>(h, name, target);
    DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) throw targetError(code, target, "create temporary file");
  }
  throw Error(kPathFileAccess, "Cannot create a temporary file beside \"" + target + "\". Clean up its folder and try again.");
}

// The system deletes the file when its one handle closes, whatever ends the process.
std::unique_ptr<WritableFile> createScratchFile(const std::string& beside) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The ".sort-" part keeps these names apart from temporary siblings, whose counter is a
    // separate one.
    std::string name = beside + ".sort-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(GetTickCount()) + "-" + std::to_string(++counter);
    // The TEMPORARY attribute asks the system to keep the data in its cache where memory allows,
    // which suits a file that will be deleted anyway.
    HANDLE h = CreateFileW(widen(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) return std::make_unique<Win32WritableFile>(h, name, beside);
    DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) throw targetError(code, beside, "create scratch file");
  }
  throw Error(kPathFileAccess, "Cannot create a scratch file beside \"" + beside + "\". Clean up its folder and try again.");
}

// `temp` must be a non-null file from createTemporarySibling: the cast is unchecked, and a scratch
// file would vanish at closeFile, leaving nothing to move.
void commitTemporary(std::unique_ptr<WritableFile> temp, const std::string& target) {
  auto* file = static_cast<Win32WritableFile*>(temp.get());
  file->sync();
  // The handle shares nothing, so the move would fail with a sharing violation while it is open.
  file->closeFile();
  if (!MoveFileExW(widen(file->path()).c_str(), widen(target).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Saved before DeleteFileW, which may set another code. The temporary is removed, and the
    // error names the target.
    DWORD code = GetLastError();
    DeleteFileW(widen(file->path()).c_str());
    throw targetError(code, target, "replace");
  }
}

// Accepts null, and ignores a failed deletion.
void discardTemporary(std::unique_ptr<WritableFile> temp) noexcept {
  if (!temp) return;
  auto* file = static_cast<Win32WritableFile*>(temp.get());
  // Must come before DeleteFileW, which cannot remove a file that is still open without delete
  // sharing.
  file->closeFile();
  DeleteFileW(widen(file->path()).c_str());
}

}  // namespace jet
