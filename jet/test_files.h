// Test support: databases held in memory (so a test can damage a copy of a real
// file byte by byte, or read back the pages a writer built) and the list of real
// Jet files in the fixtures folder, which CMake passes as PELLORIN_FIXTURES. Used
// by the *_test.cc files only.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "jet/error.h"
#include "jet/file.h"
#include "jet/write/page_allocator.h"

namespace jet::testing {

// A read-only database file whose bytes live in memory.
class MemoryFile : public ReadableFile {
 public:
  MemoryFile(std::vector<uint8_t> bytes, std::string path) : bytes_(std::move(bytes)), path_(std::move(path)) {}
  uint64_t size() const override { return bytes_.size(); }
  void read(uint64_t offset, void* buffer, size_t n) const override {
    if (offset > bytes_.size() || n > bytes_.size() - offset) throw Error(kDamaged, "'" + path_ + "' read past its end");
    if (n != 0) std::memcpy(buffer, bytes_.data() + offset, n);
  }
  const std::string& path() const override { return path_; }

 private:
  std::vector<uint8_t> bytes_;
  std::string path_;
};

inline std::unique_ptr<ReadableFile> memoryFile(std::vector<uint8_t> bytes, const std::string& path = "mem.mdb") {
  return std::make_unique<MemoryFile>(std::move(bytes), path);
}

// A file being written whose bytes live in memory; it grows to the furthest byte written.
class MemoryWritableFile final : public WritableFile {
 public:
  void write(uint64_t offset, const void* data, size_t n) override {
    if (offset + n > bytes.size()) bytes.resize(size_t(offset + n));
    std::memcpy(bytes.data() + offset, data, n);
    ++writes;
  }
  void read(uint64_t offset, void* buffer, size_t n) const override {
    if (offset > bytes.size() || n > bytes.size() - offset) throw Error(kDamaged, "'" + path_ + "' read past its end");
    std::memcpy(buffer, bytes.data() + offset, n);
  }
  void sync() override {}
  void close() override {}
  const std::string& path() const override { return path_; }

  std::vector<uint8_t> bytes;
  size_t writes = 0;

 private:
  std::string path_ = "written.mdb";
};

// The pages a writer built, one after another, as a file.
inline std::unique_ptr<ReadableFile> memoryFile(const PageAllocator& pages) {
  std::vector<uint8_t> bytes;
  for (uint32_t n = 0; n < pages.pageCount(); ++n) bytes.insert(bytes.end(), pages.page(n).begin(), pages.page(n).end());
  return memoryFile(std::move(bytes));
}

inline std::string fixturesFolder() { return PELLORIN_FIXTURES; }

inline bool haveFixtures() { return std::filesystem::is_directory(fixturesFolder()); }

// Every .mdb below the fixtures folder, sorted; empty when the folder is absent.
inline std::vector<std::string> fixtureFiles() {
  std::vector<std::string> files;
  if (!haveFixtures()) return files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(fixturesFolder())) {
    if (e.path().extension() == ".mdb") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The fixture at `path` named for a parameterized test: "jet4/testV2000.mdb" becomes
// "jet4_testV2000_mdb".
inline std::string fixtureTestName(const std::string& path) {
  std::string name = std::filesystem::relative(path, fixturesFolder()).generic_string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// `relative` is e.g. "jet4/testV2000.mdb".
inline std::string fixture(const std::string& relative) { return fixturesFolder() + "/" + relative; }

inline std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace jet::testing

#define SKIP_WITHOUT_FIXTURES()                                                             \
  do {                                                                                      \
    if (!jet::testing::haveFixtures()) GTEST_SKIP() << "no fixtures at " << PELLORIN_FIXTURES; \
  } while (0)
