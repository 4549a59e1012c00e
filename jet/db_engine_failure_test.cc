// CompactDatabase refusals: each case gives its conventional number, leaves a target
// from an earlier run byte for byte as it was, and leaves no temporary file behind.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "jet/db_engine.h"
#include "jet/error.h"

namespace fs = std::filesystem;

namespace jet {
namespace {

const fs::path kFixtures = PELLORIN_FIXTURES;
const fs::path kJet3Sample = kFixtures / "jet3" / "delTestV1997.mdb";
const fs::path kJet4Sample = kFixtures / "jet4" / "delTestV2000.mdb";
const std::string kEarlierTarget = "the target an earlier run left";

std::vector<char> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A copy of `sample` with the byte at `offset` XOR-ed with `flip`.
void copyWithFlip(const fs::path& sample, const fs::path& to, size_t offset, char flip) {
  std::vector<char> bytes = readBytes(sample);
  bytes.at(offset) ^= flip;
  writeBytes(to, bytes);
}

// Another process holding a write lock on `path` until the object is destroyed: a
// lock this process held itself would not count as someone else's.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& path) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      char c = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
      if (write(ready[1], &c, 1) != 1) _exit(1);
      if (read(release[0], &c, 1) < 0) _exit(1);
      _exit(0);
    }
    char c = 'n';
    locked_ = read(ready[0], &c, 1) == 1 && c == 'y';
    release_ = release[1];
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(release[0]);
  }
  ~LockHolder() {
    if (child_ <= 0) return;
    ::close(release_);
    waitpid(child_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t child_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

struct Paths {
  fs::path folder, source, target;
};

struct FailureCase {
  const char* name;
  int expected;  // 0: the compaction succeeds
  std::function<void(Paths&)> prepare;
};

const FailureCase kCases[] = {
    {"MissingSource", kFileNotFound, [](Paths& p) { p.source = p.folder / "absent.mdb"; }},
    {"RandomBytes", kUnrecognizedFormat,
     [](Paths& p) {
       std::mt19937 random(7);
       std::vector<char> bytes(8192);
       for (char& b : bytes) b = char(random());
       writeBytes(p.source, bytes);
     }},
    {"Access2007Header", kUnrecognizedFormat,
     [](Paths& p) { copyWithFlip(kJet4Sample, p.source, 0x14, 0x01 ^ 0x02); }},
    // What remains of a file cut short is salvaged; its losses are in the report.
    {"TruncatedSource", 0,
     [](Paths& p) {
       std::vector<char> bytes = readBytes(kJet4Sample);
       bytes.resize(16 * 4096);  // whole pages, fewer than the maps refer to
       writeBytes(p.source, bytes);
     }},
    {"Jet3Password", kNotValidPassword, [](Paths& p) { copyWithFlip(kJet3Sample, p.source, 0x42, 'A'); }},
    {"Jet4Password", kNotValidPassword, [](Paths& p) { copyWithFlip(kJet4Sample, p.source, 0x42, 'A'); }},
    {"TargetFolderMissing", kPathFileAccess, [](Paths& p) { p.target = p.folder / "absent" / "target.mdb"; }},
};

class CompactFailure : public ::testing::TestWithParam<FailureCase> {
 protected:
  void SetUp() override {
    if (!fs::exists(kJet3Sample) || !fs::exists(kJet4Sample)) GTEST_SKIP() << "fixtures absent: " << kFixtures;
    paths_.folder = fs::temp_directory_path() / ("pellorin-failure-" + std::to_string(::getpid()));
    fs::create_directories(paths_.folder);
    paths_.source = paths_.folder / "source.mdb";
    paths_.target = paths_.folder / "target.mdb";
    fs::copy_file(kJet4Sample, paths_.source);
    writeBytes(paths_.target, std::vector<char>(kEarlierTarget.begin(), kEarlierTarget.end()));
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(paths_.folder, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(paths_.folder, ec);
  }

  // Runs the compaction and checks the number, the earlier target and the folder.
  void expectRefusal(int expected) {
    std::set<fs::path> before;
    for (const auto& e : fs::directory_iterator(paths_.folder)) before.insert(e.path());
    int number = 0;
    try {
      DBEngine().CompactDatabase(paths_.source.string(), paths_.target.string());
    } catch (const Error& e) {
      number = e.number();
      std::string text = e.description();
      bool namesFile = text.find(paths_.source.filename().string()) != std::string::npos ||
                       text.find(paths_.target.filename().string()) != std::string::npos;
      EXPECT_TRUE(namesFile) << "the description names no file: " << text;
    }
    EXPECT_EQ(number, expected);
    std::set<fs::path> after;
    for (const auto& e : fs::directory_iterator(paths_.folder)) after.insert(e.path());
    if (expected != 0) {
      EXPECT_EQ(after, before) << "a temporary file was left behind";
      if (fs::exists(paths_.target)) {
        EXPECT_EQ(readBytes(paths_.target), std::vector<char>(kEarlierTarget.begin(), kEarlierTarget.end()));
      }
    }
  }

  Paths paths_;
};

TEST_P(CompactFailure, RefusedWithItsNumberAndNothingChanged) {
  GetParam().prepare(paths_);
  expectRefusal(GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompactFailure, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompactFailure, SourceLockedByAnotherProgram) {
  LockHolder holder(paths_.folder / "source.ldb");
  ASSERT_TRUE(holder.locked());
  expectRefusal(kAlreadyInUse);
}

TEST_F(CompactFailure, TargetIsTheSourceItself) {
  const std::vector<char> before = readBytes(paths_.source);
  paths_.target = paths_.folder / "." / "source.mdb";
  int number = 0;
  try {
    DBEngine().CompactDatabase(paths_.source.string(), paths_.target.string());
  } catch (const Error& e) {
    number = e.number();
  }
  EXPECT_EQ(number, kPermissionDenied);
  EXPECT_EQ(readBytes(paths_.source), before);
}

// A lock file nobody holds is what a crashed program leaves; it must not block.
TEST_F(CompactFailure, StaleLockFileDoesNotBlock) {
  writeBytes(paths_.folder / "source.ldb", std::vector<char>(64, 'x'));
  DBEngine().CompactDatabase(paths_.source.string(), paths_.target.string());
  EXPECT_NE(readBytes(paths_.target), std::vector<char>(kEarlierTarget.begin(), kEarlierTarget.end()));
}

TEST_F(CompactFailure, TargetFolderNotWritable) {
  fs::path locked = paths_.folder / "locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  std::ofstream probe(locked / "probe");
  if (probe) GTEST_SKIP() << "permission bits do not stop this user (root?); cannot test a read-only folder";
  paths_.target = locked / "target.mdb";
  expectRefusal(kPermissionDenied);
}


// Permission bits do not stop root, who runs CI; sysfs refuses new files to every
// user, so a target there is one nobody may write.
TEST_F(CompactFailure, TargetWhereNobodyMayCreateFiles) {
  const fs::path probe = "/sys/pellorin-probe.mdb";
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  const int err = errno;
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
  }
  if (fd >= 0 || err != EACCES) GTEST_SKIP() << "/sys does not refuse new files here";
  paths_.target = "/sys/target.mdb";
  expectRefusal(kPermissionDenied);
}

}  // namespace
}  // namespace jet
