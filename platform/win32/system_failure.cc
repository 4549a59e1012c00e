/*
 * Turns a Windows error code and the path it arose on into one numbered Failure whose text quotes
 * the path and says what to do next. When the code is access denied, systemFailure first lets
 * deniedBecauseOf look for a precise cause; otherwise it maps groups of codes to a few failure
 * numbers. No state is kept, and the error code arrives as an argument, so the attribute query
 * made here cannot disturb it.
 */
#include "platform/win32/system_failure.h"

#include <windows.h>

#include <optional>

namespace pellorin {

namespace {

// Access is denied to a folder or a read-only file as to a file another program
// holds; the attributes tell which it is, so the report can say what to do.
std::optional<Failure> deniedBecauseOf(const std::wstring& path, const std::wstring& quoted) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // Without attributes no cause can be named, and the caller falls back to its general wording.
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  // Tested before the read-only bit because a folder can carry both; in the other order it would
  // be reported as a read-only file.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return Failure(kPathFileAccess, L"Path/File access error: " + quoted +
                                        L" is a folder, not a file. Move or rename that folder, "
                                        L"then try again.");
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    return Failure(kPermissionDenied, L"Permission denied: " + quoted +
                                          L" is marked read-only. Clear its read-only attribute "
                                          L"(Properties), then try again.");
  }
  return std::nullopt;
}

}  // namespace

Failure systemFailure(unsigned long error, const std::wstring& path) {
  const std::wstring quoted = L"\"" + path + L"\"";
  if (error == ERROR_ACCESS_DENIED) {
    if (std::optional<Failure> named = deniedBecauseOf(path, quoted)) return *named;
  }
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return Failure(kFileNotFound, L"File not found: " + quoted +
                                         L" does not exist. Check that Pellorin is installed in "
                                         L"QuarvelDB's folder and try again.");
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return Failure(kPathNotFound, L"Path not found: the folder of " + quoted +
                                        L" does not exist. Check the folder and try again.");
    // Access denied gets here only when the path's attributes named no cause, so the text stays
    // broad.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return Failure(kPermissionDenied, L"Permission denied: " + quoted +
                                            L" is read-only, protected, or in use by "
                                            L"another program. Close that program or make "
                                            L"the file writable, then try again.");
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return Failure(kDiskFull, L"Disk full: there is no room left to write " + quoted +
                                     L". Free some space on that disk and try again.");
    // The code goes into the text because no wording above covers it; error 1117, say, reads
    // "(Windows error 1117)".
    default:
      return Failure(kPathFileAccess, L"Path/File access error: " + quoted +
                                          L" could not be used (Windows error " +
                                          std::to_wstring(error) +
                                          L"). Check the file and its folder, then try again.");
  }
}

}  // namespace pellorin
