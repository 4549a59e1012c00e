// The two file services of the runtime on Windows. Both throw Failure (see
// system_failure.h) naming the file that could not be read, written or deleted.
#pragma once

#include <functional>
#include <string>

namespace pellorin {

// Copies `source` into a temporary sibling of `destination`, flushes it to disk and
// only then renames it over `destination`, so that a failure at any point leaves
// the previous destination as it was and no temporary behind. `betweenChunks` runs
// after each megabyte copied.
void copyFileReplacing(const std::wstring& source, const std::wstring& destination,
                       const std::function<void()>& betweenChunks);

void deleteFileOrFail(const std::wstring& path);

}  // namespace pellorin
