// jettool COMMAND ARGS...: looks at Jet databases the way the engine sees them.
// Exit codes: 0 success, 1 the command found problems, 2 usage error, 3 a numbered
// engine failure (printed as "error N: description" on standard error).
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "jet/error.h"
#include "tools/command.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

const Command kCommands[] = {
    {"info", "FILE", "version, page size, sort order, pages by kind, free pages, reclaimable bytes", runInfo},
    {"dump", "FILE", "catalog, schema and every row, one JSON object per line", runDump},
    {"compact", "SRC DST", "writes a compacted, verified copy of SRC to DST and reports what it did", runCompact},
    {"check", "FILE [--strict]", "structural check of pages, maps and indexes; exits 1 on problems", runCheck},
    {"generate", "OPTIONS DST", "writes a used database of a chosen size for tests and benchmarks", runGenerate},
};

constexpr int kUsageError = 2;
constexpr int kEngineFailure = 3;
constexpr int kOutOfMemory = 7;  // the conventional VB/Jet number

int usage() {
  std::fprintf(stderr, "usage: jettool COMMAND ARGS\n");
  for (const Command& c : kCommands) std::fprintf(stderr, "  %-8s %-18s %s\n", c.name, c.arguments, c.summary);
  return kUsageError;
}

// The arguments as UTF-8: Windows hands main() the ANSI code page, so read the
// wide command line there.
std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> args;
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; i < count; ++i) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &s[0], n, nullptr, nullptr);
    args.push_back(s);
  }
  LocalFree(wide);
#else
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
#endif
  return args;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The same bytes on every platform: no CR before each LF of a dump.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::vector<std::string> args = arguments(argc, argv);
  if (args.empty()) return usage();
  for (const Command& c : kCommands) {
    if (args[0] != c.name) continue;
    try {
      return c.run(std::vector<std::string>(args.begin() + 1, args.end()));
    } catch (const jet::Error& e) {
      std::fprintf(stderr, "error %d: %s\n", e.number(), e.description());
      return kEngineFailure;
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "error %d: there is not enough memory for this database. Close other programs and try again.\n",
                   kOutOfMemory);
      return kEngineFailure;
    }
  }
  return usage();
}
