// Test folders for the Wine driver.
#include "test_folder.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

namespace {

// Gives a test a directory to put files in and clears it afterwards. One constructor creates the
// directory and the other adopts an existing one; ownsFolder_ remembers which, so that the
// destructor removes only a directory created here. The listing from names serves both the check
// that an adopted directory holds no files and the final deletion. Failed copies and writes throw,
// while a failed read gives an empty string.
std::wstring uniqueTempFolder() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  static unsigned counter = 0;
  for (;;) {
    std::wstring candidate = std::wstring(base) + L"pellorin-" +
                             std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(++counter);
    // Creating the directory is also the test that the name is free, so two callers cannot both
    // claim it. A name already taken just moves on to the next counter value.
    if (CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      throw std::runtime_error("cannot create a temporary test folder");
    }
  }
}

}  // namespace

TestFolder::TestFolder() : path_(uniqueTempFolder()), ownsFolder_(true) {}

TestFolder::TestFolder(const std::wstring& driveRoot) : path_(driveRoot), ownsFolder_(false) {
  if (!names().empty()) throw std::runtime_error("the drive root for the tests is not empty");
}

TestFolder::~TestFolder() {
  for (const std::wstring& name : names()) {
    const std::wstring path = file(name);
    // DeleteFileW refuses a read-only file.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
  }
  // Works only on an empty directory, so the files have to go first.
  if (ownsFolder_) RemoveDirectoryW(path_.c_str());
}

std::wstring TestFolder::file(const std::wstring& name) const {
  // "Q:\" gives "Q:\filler", while "C:\t" gives "C:\t\filler".
  return path_.back() == L'\\' ? path_ + name : path_ + L"\\" + name;
}

std::wstring TestFolder::copyIn(const std::wstring& source, const std::wstring& name) {
  const std::wstring target = file(name);
  if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) {
    throw std::runtime_error("cannot copy a file into the test folder");
  }
  // The fixtures are read-only; the copy must be a database the program may replace.
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  return target;
}

void TestFolder::write(const std::wstring& name, const std::string& bytes) {
  HANDLE handle = CreateFileW(file(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  // A short write counts as a failure too, and the handle is closed before anything is thrown.
  const bool ok = handle != INVALID_HANDLE_VALUE &&
                  WriteFile(handle, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (!ok) throw std::runtime_error("cannot write a file into the test folder");
}

std::string TestFolder::read(const std::wstring& name) const { return readFileBytes(file(name)); }

std::vector<std::wstring> TestFolder::names() const {
  std::vector<std::wstring> result;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(file(L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return result;
  do {
    // Skips directories, among them the "." and ".." entries.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) result.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(result.begin(), result.end());
  return result;
}

std::string readFileBytes(const std::wstring& path) {
  // Sharing for writing lets the file be read while another process has it open for writing, if
  // that process shares reading.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return "";
  std::string bytes(GetFileSize(handle, nullptr), '\0');
  DWORD got = 0;
  if (!ReadFile(handle, bytes.data(), DWORD(bytes.size()), &got, nullptr)) got = 0;
  // Trims to what was really read, which is nothing after a failed read.
  bytes.resize(got);
  CloseHandle(handle);
  return bytes;
}
