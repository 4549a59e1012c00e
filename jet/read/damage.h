// The one wording of "this database is damaged" that every reading layer uses, so
// that each failure names the file, says what is wrong and what to do.
#pragma once

#include <cstdint>
#include <string>

namespace jet {

// Throws jet::Error kDamaged: "'<path>' is damaged: <what>. Restore it from a
// backup." `what` says which structure is wrong, e.g. "the table 'Orders' refers to
// page 912, beyond the end of the file (700 pages)".
[[noreturn]] void throwDamaged(const std::string& path, const std::string& what);

// "page N" / "page N row R", for building `what`.
std::string pageName(uint32_t page);
std::string rowName(uint32_t page, uint32_t row);

}  // namespace jet
