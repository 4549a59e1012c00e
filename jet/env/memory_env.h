// Test support: a file system in memory that knows what a power cut keeps. A write
// reaches the disk only when its file is flushed; a name created, renamed or
// removed is on disk only once its folder is flushed (the strict reading of POSIX,
// which the engine must survive). afterPowerCut() gives the files as they would
// be found on restart: the names the folder last flushed, each with its contents
// as last flushed, or, for a torn write, plus a prefix of what was written since.
// One folder; paths are compared as given. Used by the *_test.cc files only.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jet/error.h"
#include "jet/file.h"

namespace jet::testing {

using Files = std::map<std::string, std::vector<uint8_t>>;

class MemoryEnv : public FileEnv {
 public:
  explicit MemoryEnv(const Files& files) {
    for (const auto& [path, bytes] : files) {
      auto node = std::make_shared<Node>();
      node->bytes = node->flushed = bytes;
      names_[path] = node;
    }
    flushedNames_ = names_;
  }

  // The files as they are now, as a program on the running machine sees them.
  Files files() const {
    Files out;
    for (const auto& [path, node] : names_) out[path] = node->bytes;
    return out;
  }

  // The files found after a power cut now. `tornFraction` of the bytes written to
  // each file since its last flush reaches the disk, in the order written (0: none).
  Files afterPowerCut(double tornFraction) const {
    Files out;
    for (const auto& [path, node] : flushedNames_) {
      std::vector<uint8_t> bytes = node->flushed;
      size_t total = 0;
      for (const Write& w : node->unflushed) total += w.bytes.size();
      size_t keep = size_t(double(total) * tornFraction);
      for (const Write& w : node->unflushed) {
        size_t n = std::min(keep, w.bytes.size());
        if (n == 0) break;
        if (bytes.size() < w.offset + n) bytes.resize(w.offset + n);
        std::memcpy(bytes.data() + w.offset, w.bytes.data(), n);
        keep -= n;
      }
      out[path] = bytes;
    }
    return out;
  }

  std::unique_ptr<ReadableFile> openForReading(const std::string& path) override {
    auto it = names_.find(path);
    if (it == names_.end()) throw Error(kFileNotFound, "The database \"" + path + "\" was not found.");
    return std::make_unique<Readable>(it->second, path);
  }
  std::unique_ptr<WritableFile> createExclusive(const std::string& path, const std::string& target) override {
    if (names_.count(path)) throw Error(kAlreadyInUse, "\"" + target + "\": its partial copy exists");
    auto node = std::make_shared<Node>();
    node->open = true;
    names_[path] = node;
    return std::make_unique<Writable>(node, path);
  }
  bool removeIfUnused(const std::string& path, const std::string& target) override {
    auto it = names_.find(path);
    if (it == names_.end()) return false;
    if (it->second->open) throw Error(kAlreadyInUse, "\"" + target + "\": its partial copy is open");
    names_.erase(it);
    return true;
  }
  void rename(const std::string& from, const std::string& to) override {
    auto it = names_.find(from);
    if (it == names_.end()) throw Error(kPathFileAccess, "\"" + to + "\": nothing to rename");
    names_[to] = it->second;
    names_.erase(from);
  }
  void syncFolder(const std::string&) override { flushedNames_ = names_; }
  void remove(const std::string& path, const std::string& target) override {
    if (names_.erase(path) == 0) throw Error(kPathFileAccess, "\"" + target + "\": nothing to remove");
  }

 private:
  struct Write {
    uint64_t offset;
    std::vector<uint8_t> bytes;
  };
  struct Node {
    std::vector<uint8_t> bytes;    // as the running system sees them
    std::vector<uint8_t> flushed;  // as on the disk
    std::vector<Write> unflushed;
    bool open = false;
  };

  static void readFrom(const Node& node, uint64_t offset, void* buffer, size_t n, const std::string& path) {
    if (offset > node.bytes.size() || n > node.bytes.size() - offset)
      throw Error(kDamaged, "\"" + path + "\" read past its end");
    if (n != 0) std::memcpy(buffer, node.bytes.data() + offset, n);
  }

  class Readable : public ReadableFile {
   public:
    Readable(std::shared_ptr<Node> node, std::string path) : node_(std::move(node)), path_(std::move(path)) {}
    uint64_t size() const override { return node_->bytes.size(); }
    void read(uint64_t offset, void* buffer, size_t n) const override { readFrom(*node_, offset, buffer, n, path_); }
    const std::string& path() const override { return path_; }

   private:
    std::shared_ptr<Node> node_;
    std::string path_;
  };

  class Writable : public WritableFile {
   public:
    Writable(std::shared_ptr<Node> node, std::string path) : node_(std::move(node)), path_(std::move(path)) {}
    ~Writable() override { close(); }
    void write(uint64_t offset, const void* data, size_t n) override {
      auto* in = static_cast<const uint8_t*>(data);
      if (node_->bytes.size() < offset + n) node_->bytes.resize(offset + n);
      std::memcpy(node_->bytes.data() + offset, in, n);
      node_->unflushed.push_back(Write{offset, std::vector<uint8_t>(in, in + n)});
    }
    void read(uint64_t offset, void* buffer, size_t n) const override { readFrom(*node_, offset, buffer, n, path_); }
    void sync() override {
      node_->flushed = node_->bytes;
      node_->unflushed.clear();
    }
    void close() override { node_->open = false; }
    const std::string& path() const override { return path_; }

   private:
    std::shared_ptr<Node> node_;
    std::string path_;
  };

  std::map<std::string, std::shared_ptr<Node>> names_;
  std::map<std::string, std::shared_ptr<Node>> flushedNames_;
};

}  // namespace jet::testing
