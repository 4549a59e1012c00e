// How the application folder is derived from the executable's full path, apart from
// the call that asks Windows for that path.
#pragma once

#include <string>

namespace pellorin {

// "C:\QuarvelDB\Pellorin.exe" gives "C:\QuarvelDB"; "C:\Pellorin.exe" gives "C:\"
// (a drive's root keeps its separator, every other folder has none).
std::wstring folderOfExecutable(const std::wstring& executablePath);

}  // namespace pellorin
