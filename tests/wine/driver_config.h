// Where the driver finds what it tests: the built executables, the real Jet
// databases and the folders it may write to. The command line fills it in once
// (see run_wine_tests.sh); the tests only read it.
#pragma once

#include <string>

struct DriverConfig {
  std::wstring program;      // Pellorin.exe as built
  std::wstring jettool;      // the Windows jettool, empty when not built
  std::wstring fixtures;     // folder holding jet3/ and jet4/
  std::wstring screenshots;  // folder for screenshots, empty for none
  std::wstring driveRoot;    // a drive's root folder free for the tests ("Q:\"), or empty
  std::wstring smallDisk;    // an empty folder on a small file system of its own, or empty
  int killRuns = 0;          // runs to kill at random moments; 0 leaves the kill cases out
  std::wstring killDatabase; // the database those runs compact: large enough to take seconds
};

// Reads --program= --jettool= --fixtures= --screenshots= --drive-root=
// --small-disk= --kill-runs= --kill-database= and ignores everything else (GoogleTest has taken its own flags by then).
void parseDriverConfig(int argc, wchar_t** argv);

const DriverConfig& driverConfig();

// Full path of a real database below the fixtures folder ("jet4/delTestV2000.mdb"),
// or an empty string when that file is not there.
std::wstring fixturePath(const std::wstring& relative);
