// A runtime for tests: files live in a map in memory, every call is written to a
// log in the order it was made, message boxes are recorded instead of shown, and
// any file operation on a given path can be made to fail with a given failure.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/runtime.h"

namespace pellorin {

class FakeRuntime : public Runtime {
 public:
  explicit FakeRuntime(std::wstring folder) : folder_(std::move(folder)) {}

  std::map<std::wstring, std::string> files;  // path -> contents
  std::vector<std::wstring> log;              // e.g. L"copyFile a -> b"
  std::vector<std::wstring> messages;         // prompts of the message boxes shown

  // The next copyFile whose destination is `path`, or deleteFile of `path`,
  // throws `failure` instead of touching any file.
  void failOn(const std::wstring& path, Failure failure) { failures_.emplace(path, failure); }

  std::wstring appFolder() override;
  std::wstring appTitle() override;
  void show(Form& form) override;
  void unload(Form& form) override;
  void msgBox(const std::wstring& prompt) override;
  void copyFile(const std::wstring& source, const std::wstring& destination) override;
  void deleteFile(const std::wstring& path) override;
  // There are no windows to keep alive; not logged, as how often it is called
  // depends on the work's size.
  void keepWindowsAlive() override {}

 private:
  class Window;

  void failIfAsked(const std::wstring& path);

  std::wstring folder_;
  std::map<std::wstring, Failure> failures_;
  std::map<Form*, std::unique_ptr<FormWindow>> loaded_;
};

}  // namespace pellorin
