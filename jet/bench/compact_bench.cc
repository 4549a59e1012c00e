// Compaction time and peak memory, per database: each file is compacted in a child
// process of its own (so that its peak resident size is its own), several times, and
// the best time is printed with the child's peak. Usage: compact_bench FILE... ; with
// no files, the three largest fixtures.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "jet/db_engine.h"
#include "jet/error.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;

std::vector<std::string> largestFixtures(size_t count) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(PELLORIN_FIXTURES, ec))
    if (entry.path().extension() == ".mdb") files.push_back(entry.path());
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return fs::file_size(a) > fs::file_size(b); });
  std::vector<std::string> out;
  for (size_t i = 0; i < files.size() && i < count; ++i) out.push_back(files[i].string());
  return out;
}

// Runs in the child: prints the best of kRuns compactions.
int timeCompaction(const std::string& source) {
  std::string target = (fs::temp_directory_path() / ("pellorin-bench-" + std::to_string(getpid()) + ".mdb")).string();
  double best = 1e9;
  try {
    for (int i = 0; i < kRuns; ++i) {
      auto start = std::chrono::steady_clock::now();
      jet::DBEngine().CompactDatabase(source, target);
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  } catch (const jet::Error& e) {
    std::fprintf(stderr, "error %d: %s\n", e.number(), e.description());
    return 1;
  }
  std::printf("%-60s %10llu -> %9llu bytes  %8.2f ms", source.c_str(),
              static_cast<unsigned long long>(fs::file_size(source)),
              static_cast<unsigned long long>(fs::file_size(target)), best * 1000);
  std::fflush(stdout);
  fs::remove(target);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files(argv + 1, argv + argc);
  if (files.empty()) files = largestFixtures(3);
  for (const std::string& file : files) {
    std::fflush(stdout);  // the child must not inherit unwritten output
    pid_t child = fork();
    if (child == 0) _exit(timeCompaction(file));
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) std::printf("  peak %6ld KiB\n", usage.ru_maxrss);
  }
  return 0;
}
