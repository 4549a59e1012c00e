#include "platform/win32/file_services.h"

#include <windows.h>

#include <vector>

#include "jet/write_behind.h"
#include "platform/win32/system_failure.h"

namespace pellorin {
namespace {

constexpr DWORD kChunkBytes = 1 << 20;
// One fixed name per destination: a copy cut short by a kill or a power cut
// leaves at most this one file, which the next copy to the same destination
// replaces before it writes anything.
constexpr wchar_t kTemporarySuffix[] = L".pellorin-partial";

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() { close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  void close() {
    if (valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// Reads failures name the source, write failures the destination the user asked
// for (the temporary sibling means nothing to them).
void copyContents(const FileHandle& in, const FileHandle& out, const std::wstring& source,
                  const std::wstring& destination, const std::function<void()>& betweenChunks) {
  std::vector<char> buffer(kChunkBytes);
  // Gone before the handle it flushes is closed.
  jet::WriteBehind behind([handle = out.get()] { return FlushFileBuffers(handle) ? 0ul : GetLastError(); },
                          jet::kWriteBehindBytes);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(in.get(), buffer.data(), kChunkBytes, &read, nullptr)) {
      throw systemFailure(GetLastError(), source);
    }
    if (read == 0) break;
    DWORD written = 0;
    if (!WriteFile(out.get(), buffer.data(), read, &written, nullptr)) {
      throw systemFailure(GetLastError(), destination);
    }
    // Fewer bytes written than asked, with no error code, is how a full disk
    // answers under Wine.
    if (written != read) throw systemFailure(ERROR_DISK_FULL, destination);
    behind.wrote(written);
    betweenChunks();
  }
  if (const unsigned long code = behind.failure()) throw systemFailure(DWORD(code), destination);
  if (!FlushFileBuffers(out.get())) throw systemFailure(GetLastError(), destination);
}

void writeTemporary(const std::wstring& source, const std::wstring& temporary,
                    const std::wstring& destination, const std::function<void()>& betweenChunks) {
  FileHandle in(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in.valid()) throw systemFailure(GetLastError(), source);
  FileHandle out(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) throw systemFailure(GetLastError(), destination);
  try {
    copyContents(in, out, source, destination, betweenChunks);
  } catch (...) {
    out.close();
    DeleteFileW(temporary.c_str());
    throw;
  }
}

}  // namespace

void copyFileReplacing(const std::wstring& source, const std::wstring& destination,
                       const std::function<void()>& betweenChunks) {
  // Windows will not replace a read-only file; Wine, run by root, would. Refused
  // here before any copying, the same way on both.
  const DWORD attributes = GetFileAttributesW(destination.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    throw systemFailure(ERROR_ACCESS_DENIED, destination);
  }
  const std::wstring temporary = destination + kTemporarySuffix;
  writeTemporary(source, temporary, destination, betweenChunks);
  if (!MoveFileExW(temporary.c_str(), destination.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    throw systemFailure(error, destination);
  }
}

void deleteFileOrFail(const std::wstring& path) {
  if (!DeleteFileW(path.c_str())) throw systemFailure(GetLastError(), path);
}

}  // namespace pellorin
