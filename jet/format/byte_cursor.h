// A bounds-checked reader over a byte range taken from the file: every field the
// engine reads from a structure of unknown trustworthiness goes through one, so
// that a length or count pointing past the structure's end is a failure naming the
// structure, never a read outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "jet/format/coding.h"
#include "jet/read/damage.h"

namespace jet {

class ByteCursor {
 public:
  // `what` names the structure for failures ("the definition of table 'Orders'").
  ByteCursor(const uint8_t* data, size_t size, const std::string& path, std::string what)
      : data_(data), size_(size), path_(path), what_(std::move(what)) {}

  size_t position() const { return pos_; }
  void seek(size_t pos) {
    if (pos > size_) fail(pos);
    pos_ = pos;
  }
  // Returns the next n bytes and moves past them; throws kDamaged if fewer remain.
  const uint8_t* take(size_t n) {
    if (n > size_ - pos_) fail(pos_ + n);
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }
  uint8_t u8() { return *take(1); }
  uint16_t u16() { return getU16(take(2)); }

 private:
  [[noreturn]] void fail(size_t needed) const {
    throwDamaged(path_, what_ + " ends after " + std::to_string(size_) + " bytes, but " + std::to_string(needed) +
                            " are needed");
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  const std::string& path_;
  std::string what_;
};

}  // namespace jet
