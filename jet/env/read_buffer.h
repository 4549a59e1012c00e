// Memory that reads from a file go into. The system copies from its file cache
// into memory that starts on a cache line about four times as fast as into memory
// that does not (Linux: 1 MiB reads of a cached file into memory 16 bytes past a
// line took four times as long as into memory on one, and Wine reads the same
// way), and malloc and HeapAlloc give large blocks 16 bytes past a page. So the
// buffers that take the pages of a file start on a page. The bytes are not
// cleared: a buffer's pages take memory only once something is read into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace jet {

class ReadBuffer {
 public:
  static constexpr size_t kAlignment = 4096;

  ReadBuffer() = default;
  explicit ReadBuffer(size_t n)
      : bytes_(static_cast<uint8_t*>(::operator new(n, std::align_val_t{kAlignment}))), size_(n) {}

  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  uint8_t& operator[](size_t k) { return bytes_[k]; }
  const uint8_t& operator[](size_t k) const { return bytes_[k]; }

 private:
  struct Free {
    void operator()(uint8_t* p) const { ::operator delete(p, std::align_val_t{kAlignment}); }
  };
  std::unique_ptr<uint8_t[], Free> bytes_;
  size_t size_ = 0;
};

}  // namespace jet
