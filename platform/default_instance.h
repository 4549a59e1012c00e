// An object the program creates on first use and keeps until it ends: the default
// instance of a window class, and the database engine. Whether it exists yet is
// observable, because the moment of creation matters (the engine is created only
// once a compaction gets that far).
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace pellorin {

template <class T>
class DefaultInstance {
 public:
  using Create = std::function<std::unique_ptr<T>()>;
  explicit DefaultInstance(Create create) : create_(std::move(create)) {}

  // Creates the object on the first call; a failure of the creation passes to the
  // caller and the next call tries again.
  T& operator()() {
    if (!instance_) instance_ = create_();
    return *instance_;
  }

  bool exists() const { return instance_ != nullptr; }

 private:
  Create create_;
  std::unique_ptr<T> instance_;
};

}  // namespace pellorin
