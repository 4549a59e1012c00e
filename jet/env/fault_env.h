// Test support: an environment that wraps another and counts every operation the
// engine asks of it (open, read, create, write, flush, rename, folder flush,
// remove). It can make the Nth operation fail with a chosen cause, worded as the
// system's environment words it, or simulate a power cut just after the Nth: the
// test is told (to take the disk's state at that moment) and every later operation
// throws PowerCut without reaching the disk. Used by the *_test.cc files only.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jet/file.h"

namespace jet::testing {

enum class Op { kOpen, kRead, kCreate, kWrite, kReadBack, kFlush, kRename, kFlushFolder, kRemove };

inline const char* opName(Op op) {
  static const char* const names[] = {"open",  "read",   "create",       "write", "read back",
                                      "flush", "rename", "flush folder", "remove"};
  return names[int(op)];
}

// Thrown by every operation from the simulated power cut on; never a jet::Error.
struct PowerCut {};

class FaultEnv : public FileEnv {
 public:
  explicit FaultEnv(FileEnv& inner) : inner_(inner) {}

  // The `n`th operation (1-based) fails with `fault` instead of reaching the disk.
  void failAt(size_t n, FileFault fault) {
    failAt_ = n;
    fault_ = fault;
  }
  // The disk loses power right after the `n`th operation: `onCut` runs, then that
  // operation and every later one throws PowerCut.
  void cutPowerAfter(size_t n, std::function<void()> onCut) {
    cutAfter_ = n;
    onCut_ = std::move(onCut);
  }
  // Every operation so far, in order.
  const std::vector<Op>& ops() const { return ops_; }

  std::unique_ptr<ReadableFile> openForReading(const std::string& path) override {
    const size_t at = before(Op::kOpen, path, path);
    auto file = std::make_unique<Readable>(*this, inner_.openForReading(path));
    after(at);
    return file;
  }
  std::unique_ptr<WritableFile> createExclusive(const std::string& path, const std::string& target) override {
    const size_t at = before(Op::kCreate, path, target);
    auto file = std::make_unique<Writable>(*this, inner_.createExclusive(path, target), target);
    after(at);
    return file;
  }
  bool removeIfUnused(const std::string& path, const std::string& target) override {
    const size_t at = before(Op::kRemove, path, target);
    bool removed = inner_.removeIfUnused(path, target);
    after(at);
    return removed;
  }
  void rename(const std::string& from, const std::string& to) override {
    const size_t at = before(Op::kRename, from, to);
    inner_.rename(from, to);
    after(at);
  }
  void syncFolder(const std::string& path) override {
    const size_t at = before(Op::kFlushFolder, path, path);
    inner_.syncFolder(path);
    after(at);
  }
  void remove(const std::string& path, const std::string& target) override {
    const size_t at = before(Op::kRemove, path, target);
    inner_.remove(path, target);
    after(at);
  }

 private:
  class Readable : public ReadableFile {
   public:
    Readable(FaultEnv& env, std::unique_ptr<ReadableFile> inner) : env_(env), inner_(std::move(inner)) {}
    uint64_t size() const override { return inner_->size(); }
    void read(uint64_t offset, void* buffer, size_t n) const override {
      const size_t at = env_.before(Op::kRead, path(), path());
      inner_->read(offset, buffer, n);
      env_.after(at);
    }
    const std::string& path() const override { return inner_->path(); }

   private:
    FaultEnv& env_;
    std::unique_ptr<ReadableFile> inner_;
  };

  class Writable : public WritableFile {
   public:
    Writable(FaultEnv& env, std::unique_ptr<WritableFile> inner, std::string target)
        : env_(env), inner_(std::move(inner)), target_(std::move(target)) {}
    void write(uint64_t offset, const void* data, size_t n) override {
      const size_t at = env_.before(Op::kWrite, path(), target_);
      inner_->write(offset, data, n);
      env_.after(at);
    }
    void read(uint64_t offset, void* buffer, size_t n) const override {
      const size_t at = env_.before(Op::kReadBack, path(), path());
      inner_->read(offset, buffer, n);
      env_.after(at);
    }
    void sync() override {
      const size_t at = env_.before(Op::kFlush, path(), target_);
      inner_->sync();
      env_.after(at);
    }
    void close() override { inner_->close(); }
    const std::string& path() const override { return inner_->path(); }

   private:
    FaultEnv& env_;
    std::unique_ptr<WritableFile> inner_;
    std::string target_;
  };

  // Counts the operation and fails it when asked; `subject` is the file a failure
  // names. Returns its number, for after(). Operations may come from several
  // threads (tables read at once): each is counted once, in the order they come.
  size_t before(Op op, const std::string& path, const std::string& subject) {
    std::lock_guard<std::mutex> hold(lock_);
    if (cut_) throw PowerCut{};
    ops_.push_back(op);
    if (ops_.size() != failAt_) return ops_.size();
    const std::string reason = "failure injected into the " + std::string(opName(op)) + " of " + path;
    if (op == Op::kOpen || op == Op::kRead || op == Op::kReadBack)
      throw sourceFailure(fault_, subject, opName(op), reason);
    throw targetFailure(fault_, subject, opName(op), reason);
  }
  void after(size_t at) {
    std::lock_guard<std::mutex> hold(lock_);
    if (at != cutAfter_) return;
    cut_ = true;
    onCut_();
    throw PowerCut{};
  }

  FileEnv& inner_;
  std::vector<Op> ops_;
  size_t failAt_ = 0;
  FileFault fault_ = FileFault::kIoError;
  size_t cutAfter_ = 0;
  std::function<void()> onCut_;
  bool cut_ = false;
  std::mutex lock_;
};

}  // namespace jet::testing
