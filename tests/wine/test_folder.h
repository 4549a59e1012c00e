// A folder that one test case owns: Pellorin.exe and the databases it works on
// are copied in, the case inspects the files, and the folder is emptied and
// removed afterwards. Either a fresh folder below %TEMP%, or a drive's root
// folder handed to the driver, whose files (not the root itself) are removed.
#pragma once

#include <string>
#include <vector>

class TestFolder {
 public:
  // A new, empty folder below the temporary folder.
  TestFolder();
  // The given drive root ("Q:\"), which must be empty.
  explicit TestFolder(const std::wstring& driveRoot);
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  // The folder as Pellorin reports it: no trailing backslash except at a root.
  const std::wstring& path() const { return path_; }
  // The full path of `name` inside the folder.
  std::wstring file(const std::wstring& name) const;

  // Copies `source` into the folder as `name`; returns the copy's path.
  std::wstring copyIn(const std::wstring& source, const std::wstring& name);
  void write(const std::wstring& name, const std::string& bytes);
  std::string read(const std::wstring& name) const;
  // The names of the files in the folder, sorted.
  std::vector<std::wstring> names() const;

 private:
  std::wstring path_;
  bool ownsFolder_;
};

// The whole content of a file, or an empty string when it cannot be read.
std::string readFileBytes(const std::wstring& path);
