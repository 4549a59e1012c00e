// A runtime for tests: files live in a map in memory, every call is written to a
// log in the order it was made, message boxes are recorded instead of shown, and
// any file operation on a given path can be made to fail with a given failure.
// A copy goes through the same steps as on Windows (open the source, create the
// destination's partial copy, write it in parts, flush, rename), each counted as
// one file operation: a test can fail the Nth, or cut the power just after it and
// see what a restart would find (the partial copy's unflushed part lost or torn).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/runtime.h"

namespace pellorin {

// Thrown by every file operation from a simulated power cut on; never a Failure.
struct PowerCut {};

class FakeRuntime : public Runtime {
 public:
  explicit FakeRuntime(std::wstring folder) : folder_(std::move(folder)) {}

  std::map<std::wstring, std::string> files;  // path -> contents
  std::vector<std::wstring> log;              // e.g. L"copyFile a -> b"
  std::vector<std::wstring> messages;         // prompts of the message boxes shown

  // The next copyFile whose destination is `path`, or deleteFile of `path`,
  // throws `failure` instead of touching any file.
  void failOn(const std::wstring& path, Failure failure) { failures_.emplace(path, failure); }

  // The `n`th file operation (1-based) throws `failure` instead.
  void failAt(size_t n, Failure failure) {
    failAt_ = n;
    failure_ = std::move(failure);
  }
  // The power goes right after the `n`th file operation: `onCut` runs, then it
  // and every later file operation throws PowerCut.
  void cutPowerAfter(size_t n, std::function<void()> onCut) {
    cutAfter_ = n;
    onCut_ = std::move(onCut);
  }
  size_t fileOperations() const { return operations_; }
  // The files a restart finds now: `tornFraction` of each partial copy's unflushed
  // bytes survives (0: none).
  std::map<std::wstring, std::string> afterPowerCut(double tornFraction) const;

  // One file operation on `path`, counted, failed or cut as asked. Doubles of
  // other file users (the engine's) call it for each of theirs.
  void fileOperation(const std::wstring& path);
  // Writes `contents` to `destination` as a copy does: through its partial copy,
  // flushed, then renamed over it. A failure removes the partial copy.
  void writeReplacing(const std::wstring& destination, const std::string& contents);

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
  std::map<std::wstring, size_t> flushed_;  // partial copies being written: bytes flushed
  size_t operations_ = 0;
  size_t failAt_ = 0;
  std::optional<Failure> failure_;
  size_t cutAfter_ = 0;
  std::function<void()> onCut_;
  bool cut_ = false;
};

}  // namespace pellorin
