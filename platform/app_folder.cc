/*
 * Cuts a path at its last slash or backslash.
 */
#include "platform/app_folder.h"

namespace pellorin {

std::wstring folderOfExecutable(const std::wstring& executablePath) {
  const size_t separator = executablePath.find_last_of(L"\\/");
  std::wstring folder = executablePath.substr(0, separator);
  // On Windows a bare "C:" means the drive's current folder, not its root.
  if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
  return folder;
}

}  // namespace pellorin
