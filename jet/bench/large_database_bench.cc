// Large databases against the cost of copying them. In one run it generates used
// Jet 4 databases of 16 MiB, 256 MiB and 1.5 GiB (40% of rows deleted, memo values,
// several indexes per table) and prints, per size:
//   compact   compaction time, in a child process of its own, and its peak memory
//   cp        `cp` of the same file followed by a flush of the copy
//   click     the file work of Pellorin's click (backup copy, compaction, copy
//             back over the database, delete the temporary), over cp
//   MiB/s and ms per MiB of compaction, and the target's size over the source's
//   export    mdbtools exporting every table (mdb-export), as a peer reader
//   lost      compaction of the same file with the definition of its largest table
//             unreadable: every row of that table is a loss to list, and memory must
//             stay as bounded as for the sound file
// Usage: large_database_bench [--sizes MIB,MIB,...] [--dir FOLDER]. Not a test: it
// prints figures and leaves judging them to people.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/db_engine.h"
#include "jet/error.h"
#include "jet/generate/generator.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kDeletedPercent = 40;

double seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void flushFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// cp of the file followed by a flush of the copy, as a person would measure it.
void copyAndFlush(const fs::path& from, const fs::path& to) {
  if (std::system(("cp " + quoted(from) + " " + quoted(to)).c_str()) != 0) throw std::runtime_error("cp failed");
  flushFile(to);
}

struct Compaction {
  bool ok = false;
  double seconds = 0;
  long peakKiB = 0;
  uint64_t targetBytes = 0;
  uint64_t losses = 0;
  std::string failure;
};

// Compacts in a child process, so that the peak resident size is the compaction's.
Compaction compactInChild(const fs::path& source, const fs::path& target) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    std::string message;
    try {
      uint64_t losses = 0;
      double s = seconds([&] {
        losses = jet::DBEngine().CompactDatabase(source.string(), target.string()).losses.size();
        flushFile(target);
      });
      message = "ok " + std::to_string(s) + " " + std::to_string(losses);
    } catch (const jet::Error& e) {
      message = "error " + std::to_string(e.number()) + ": " + e.description();
    }
    if (::write(pipeFds[1], message.data(), message.size()) < 0) _exit(2);
    _exit(0);
  }
  ::close(pipeFds[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, size_t(n));
  ::close(pipeFds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  Compaction c;
  c.peakKiB = usage.ru_maxrss;
  if (message.rfind("ok ", 0) == 0) {
    c.ok = true;
    std::istringstream figures(message.substr(3));
    figures >> c.seconds >> c.losses;
    c.targetBytes = fs::file_size(target);
  } else {
    c.failure = message.empty() ? "the compaction ended without a word (killed?)" : message;
  }
  return c;
}

// A copy of `source` whose OrderLines table, the largest, has a definition page of
// garbage past its kind byte and owner.
void loseLargestDefinition(const fs::path& source, const fs::path& damaged) {
  fs::copy_file(source, damaged, fs::copy_options::overwrite_existing);
  const jet::Database db = jet::Database::openSchema(jet::FileEnv::system().openForReading(source.string()));
  const jet::Table* lines = db.tableNamed("OrderLines");
  if (lines == nullptr) throw std::runtime_error("no OrderLines table");
  const size_t pageSize = db.format().pageSize;
  std::vector<char> garbage(pageSize - 8, char(0xEE));
  const int fd = ::open(damaged.c_str(), O_WRONLY);
  const off_t at = off_t(uint64_t(lines->tdefPage) * pageSize + 8);
  const bool written = fd >= 0 && ::pwrite(fd, garbage.data(), garbage.size(), at) == ssize_t(garbage.size());
  if (fd >= 0) ::close(fd);
  if (!written) throw std::runtime_error("cannot damage " + damaged.string());
  flushFile(damaged);
}

// mdbtools reading every table of the file, or a negative time when it is absent.
double exportEveryTable(const fs::path& file) {
  if (std::system("command -v mdb-export >/dev/null 2>&1") != 0) return -1;
  return seconds([&] {
    std::string command = "for t in $(mdb-tables -1 " + quoted(file) + "); do mdb-export " + quoted(file) +
                          " \"$t\" >/dev/null || exit 1; done";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("mdb-export failed");
  });
}

void benchmark(double megabytes, const fs::path& dir) {
  const fs::path source = dir / ("bench-" + std::to_string(int(megabytes)) + "mb.mdb");
  const fs::path copy = dir / "bench-cp.mdb";
  const fs::path target = dir / "bench-compacted.mdb";
  jet::GenerateOptions options;
  options.orderLines = jet::orderLinesForSize(options.version, megabytes, kDeletedPercent);
  options.deletedPercent = kDeletedPercent;
  double generateSeconds = seconds([&] { jet::generateDatabase(source.string(), options); });
  // On the disk before anything is timed, as a database a program wrote long ago
  // is: what the system still had to write of it would be written while the
  // first timed commands run, and slow them down.
  flushFile(source);
  const double mb = double(fs::file_size(source)) / 1048576.0;
  std::printf("%.0f MiB requested: %.1f MiB generated in %.2f s (%llu OrderLines rows)\n", megabytes, mb,
              generateSeconds, static_cast<unsigned long long>(options.orderLines));

  // Timed the second time: on a virtual machine that hands freed memory back to its
  // host, the first file written into memory again pays for readying each page,
  // which a machine of one's own never does.
  copyAndFlush(source, copy);
  fs::remove(copy);
  double cp = seconds([&] { copyAndFlush(source, copy); });
  fs::remove(copy);
  Compaction c = compactInChild(source, target);
  fs::remove(target);
  if (!c.ok) {
    std::printf("  compact   failed after its peak of %ld MiB: %s\n", c.peakKiB / 1024, c.failure.c_str());
    std::printf("  cp+flush  %8.2f s\n", cp);
    fs::remove(source);
    return;
  }

  // The click's file work on a database of its own.
  const fs::path database = dir / "quarveldb.mdb", backup = dir / "quarveldb_backup.mdb",
                 temp = dir / "quarveldb_temp.mdb";
  copyAndFlush(source, database);
  double click = seconds([&] {
    copyAndFlush(database, backup);
    jet::DBEngine().CompactDatabase(database.string(), temp.string());
    copyAndFlush(temp, database);
    fs::remove(temp);
  });
  fs::remove(database);
  fs::remove(backup);
  double mdbExport = exportEveryTable(source);
  const fs::path damaged = dir / "bench-lost.mdb";
  loseLargestDefinition(source, damaged);
  Compaction lost = compactInChild(damaged, target);
  fs::remove(target);
  fs::remove(damaged);

  std::printf("  compact   %8.2f s   peak %7.1f MiB   %7.1f MiB/s   %6.2f ms/MiB   target/source %.3f\n", c.seconds,
              double(c.peakKiB) / 1024.0, mb / c.seconds, 1000.0 * c.seconds / mb,
              double(c.targetBytes) / double(fs::file_size(source)));
  std::printf("  cp+flush  %8.2f s   compact/cp %.1fx\n", cp, c.seconds / cp);
  std::printf("  click     %8.2f s   click/cp %.1fx\n", click, click / cp);
  if (mdbExport >= 0)
    std::printf("  export    %8.2f s   mdb-export of every table\n", mdbExport);
  else
    std::printf("  export    mdbtools not installed\n");
  if (lost.ok)
    std::printf("  lost      %8.2f s   peak %7.1f MiB   %llu losses listed\n", lost.seconds,
                double(lost.peakKiB) / 1024.0, static_cast<unsigned long long>(lost.losses));
  else
    std::printf("  lost      failed after its peak of %ld MiB: %s\n", lost.peakKiB / 1024, lost.failure.c_str());
  fs::remove(source);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> sizes = {16, 256, 1536};
  fs::path dir = fs::temp_directory_path();
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i], value = argv[i + 1];
    if (option == "--dir") {
      dir = value;
    } else if (option == "--sizes") {
      sizes.clear();
      std::stringstream list(value);
      for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::stod(item));
    } else {
      std::fprintf(stderr, "usage: large_database_bench [--sizes MIB,MIB,...] [--dir FOLDER]\n");
      return 2;
    }
  }
  for (double size : sizes) benchmark(size, dir);
  return 0;
}
