/*
 * Tests a path before a command uses it and turns an unsuitable one into a jet::Error that names
 * the path and a remedy. Both checks sort the path by its file status first, then try the real
 * operation, opening or creating a file, because status alone does not prove access.
 */
#include "tools/input_checks.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "jet/error.h"
#include "jet/file.h"
#include "jet/partial_copy.h"

namespace fs = std::filesystem;

namespace {

// Conventional numbers of the failures only jettool's checks report.
constexpr int kAlreadyExists = 3204;  // the target database exists
constexpr int kInvalidPath = 3044;    // the target's folder does not exist

// The explicit UTF-8 conversion matters on Windows, where a plain narrow string would be read in
// the system code page.
fs::path pathOf(const std::string& utf8) { return fs::u8path(utf8); }

// With an error_code, status returns a failure as a file type instead of throwing, so the callers
// choose the message.
fs::file_status statusOf(const std::string& path) {
  std::error_code ec;
  return fs::status(pathOf(path), ec);
}

}  // namespace

void checkDatabaseToRead(const std::string& path) {
  fs::file_status s = statusOf(path);
  if (!fs::exists(s))
    throw jet::Error(jet::kFileNotFound, "The database \"" + path + "\" was not found. Check its name and folder.");
  // A folder also fails the regular-file test below, so it is tested first to get its own message.
  if (fs::is_directory(s))
    throw jet::Error(jet::kPathFileAccess, "\"" + path + "\" is a folder, not a database. Name the .mdb file inside it.");
  if (!fs::is_regular_file(s))
    throw jet::Error(jet::kPathFileAccess,
                     "\"" + path + "\" is a device or another special file, not a database. Name a .mdb file.");
  // Opening waits until the type is known, since opening a pipe to read can block. No bytes are
  // read, and the stream closes on return.
  std::ifstream probe(pathOf(path), std::ios::binary);
  if (!probe)
    throw jet::Error(jet::kPermissionDenied,
                     "The database \"" + path + "\" cannot be read. Check that you may read it and try again.");
}

// `replace` waives only the test for an existing file; a folder or device is refused regardless.
void checkTargetToWrite(const std::string& path, bool replace) {
  fs::file_status s = statusOf(path);
  if (fs::is_directory(s))
    throw jet::Error(jet::kPathFileAccess,
                     "The target \"" + path + "\" is a folder. Name the file to write inside it.");
  if (fs::exists(s) && !fs::is_regular_file(s))
    throw jet::Error(jet::kPathFileAccess,
                     "The target \"" + path + "\" is a device or another special file. Name a new .mdb file.");
  if (fs::exists(s) && !replace)
    throw jet::Error(kAlreadyExists, "The target \"" + path +
                                         "\" already exists. Name a new file, or give --force to replace it.");
  fs::path folder = pathOf(path).parent_path();
  // A bare name such as "out.mdb" has an empty parent path, which would fail the folder test; "."
  // makes it the current folder.
  if (folder.empty()) folder = ".";
  if (!fs::is_directory(statusOf(folder.u8string())))
    throw jet::Error(kInvalidPath, "The folder of the target \"" + path +
                                       "\" does not exist. Create it or name another folder.");
  // Creating a file there is the one test every platform and file system answers
  // truthfully; the engine's own partial copy fails as the compaction would.
  jet::FileEnv& env = jet::FileEnv::system();
  jet::discardPartialCopy(env, jet::createPartialCopy(env, path), path);
}
