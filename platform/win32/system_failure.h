// Windows system error codes turned into the program's numbered failures, with the
// file concerned named in the description.
#pragma once

#include <string>

#include "platform/failure.h"

namespace pellorin {

// `error` is a GetLastError() code from an operation on `path`.
Failure systemFailure(unsigned long error, const std::wstring& path);

}  // namespace pellorin
