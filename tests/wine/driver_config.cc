// Command-line configuration of the Wine test driver.
#include "driver_config.h"

#include <windows.h>

namespace {

// Parsing fills this one object and driverConfig() hands it out as const, so parseDriverConfig
// must run before a setting is read. Until then each string is empty and killRuns is 0.
DriverConfig config;

// Leaves value untouched when the flag does not match, so the chain of || below stops at the one
// setting that took the argument.
bool takeValue(const std::wstring& argument, const wchar_t* flag, std::wstring& value) {
  const std::wstring prefix = flag;
  if (argument.compare(0, prefix.size(), prefix) != 0) return false;
  value = argument.substr(prefix.size());
  return true;
}

}  // namespace

void parseDriverConfig(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring argument = argv[i];
    takeValue(argument, L"--program=", config.program) ||
        takeValue(argument, L"--jettool=", config.jettool) ||
        takeValue(argument, L"--fixtures=", config.fixtures) ||
        takeValue(argument, L"--screenshots=", config.screenshots) ||
        takeValue(argument, L"--drive-root=", config.driveRoot) ||
        takeValue(argument, L"--small-disk=", config.smallDisk) ||
        takeValue(argument, L"--kill-database=", config.killDatabase);
    std::wstring kills;
    if (takeValue(argument, L"--kill-runs=", kills)) config.killRuns = _wtoi(kills.c_str());
  }
}

const DriverConfig& driverConfig() { return config; }

std::wstring fixturePath(const std::wstring& relative) {
  std::wstring path = config.fixtures + L"\\" + relative;
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  // Without a fixtures folder the path would begin with a backslash and be looked up from the
  // current drive's root.
  if (config.fixtures.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return L"";
  }
  return path;
}
