// A vector whose first N elements live inside it, for the per-row and per-page
// working lists (offsets, slots, masks) that are small for every sound file: they
// then cost no allocation, while the counts only damage gives still fit. Elements
// are trivially copyable and left uninitialized until written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace jet {

template <typename T, size_t N>
class SmallVector {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  void clear() { size_ = 0; }
  // Keeps the first min(size, n) elements wherever they move.
  void resize(size_t n) {
    if (n > N) {
      if (heap_.size() < n) heap_.resize(n);
      if (size_ <= N) std::copy(inside(), inside() + size_, heap_.begin());
    } else if (size_ > N) {
      std::copy(heap_.begin(), heap_.begin() + n, inside());
    }
    size_ = n;
  }
  void assign(size_t n, const T& value) {
    resize(n);
    std::fill(begin(), end(), value);
  }
  void push_back(const T& value) {
    resize(size_ + 1);
    back() = value;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  T& front() { return data()[0]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[size_ - 1]; }
  const T& back() const { return data()[size_ - 1]; }

 private:
  T* data() { return size_ > N ? heap_.data() : inside(); }
  const T* data() const { return size_ > N ? heap_.data() : inside(); }
  // Raw bytes, so that making a vector constructs none of its elements.
  T* inside() { return reinterpret_cast<T*>(inline_); }
  const T* inside() const { return reinterpret_cast<const T*>(inline_); }

  alignas(T) unsigned char inline_[N * sizeof(T)];
  std::vector<T> heap_;
  size_t size_ = 0;
};

}  // namespace jet
