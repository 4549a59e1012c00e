// The two file services of the runtime on Windows. Both throw Failure (see
// system_failure.h) naming the file that could not be read, written or deleted.
#pragma once

#include <functional>
#include <string>

namespace pellorin {

// Copies `source` into "<destination>.pellorin-partial", flushes it to disk and
// only then renames it over `destination`, so that a failure at any point leaves
// the previous destination as it was and no partial copy behind (a kill leaves
// at most that one, which the next copy to `destination` replaces). A read-only
// destination is refused before anything is written.
// `betweenChunks` runs after each megabyte copied.
void copyFileReplacing(const std::wstring& source, const std::wstring& destination,
                       const std::function<void()>& betweenChunks);

void deleteFileOrFail(const std::wstring& path);

}  // namespace pellorin
