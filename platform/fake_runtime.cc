/*
 * Plays the program's runtime in memory: calls are logged, and files live in a map from path to
 * contents. Copying and deleting pass through fileOperation, which counts steps and can make a
 * chosen one fail or cut the power. afterPowerCut then shows what a disk might hold.
 */
#include "platform/fake_runtime.h"

#include <memory>

namespace pellorin {

// Records the texts a form sets while loaded.
class FakeRuntime::Window : public FormWindow {
 public:
  Window(FakeRuntime& runtime, Form& form) : runtime_(runtime), form_(form) {}
  void setText(const std::wstring& control, const std::wstring& text) override {
    runtime_.log.push_back(L"setText " + form_.design().name + L"." + control + L" = " + text);
  }

 private:
  FakeRuntime& runtime_;
  Form& form_;
};

std::wstring FakeRuntime::appFolder() {
  log.push_back(L"appFolder");
  return folder_;
}

std::wstring FakeRuntime::appTitle() { return L"Pellorin"; }

void FakeRuntime::show(Form& form) {
  log.push_back(L"show " + form.design().name);
  if (loaded_.count(&form)) return;
  auto window = std::make_unique<Window>(*this, form);
  // The window is attached and recorded before the load event, so a handler can already set texts,
  // and showing the form again from there does not load it twice.
  form.attach(window.get());
  loaded_[&form] = std::move(window);
  form.raise(kFormControl, Event::kLoad);
}

void FakeRuntime::unload(Form& form) {
  log.push_back(L"unload " + form.design().name);
  // Detached first, so the form never points to a destroyed window.
  form.attach(nullptr);
  loaded_.erase(&form);
}

void FakeRuntime::msgBox(const std::wstring& prompt) {
  log.push_back(L"msgBox " + prompt);
  messages.push_back(prompt);
}

void FakeRuntime::copyFile(const std::wstring& source, const std::wstring& destination) {
  log.push_back(L"copyFile " + source + L" -> " + destination);
  // A failure planned for the path comes before any step is counted. A copy that succeeds counts
  // six steps: one for the source and five in writeReplacing.
  failIfAsked(destination);
  fileOperation(source);
  auto contents = files.find(source);
  if (contents == files.end()) throw Failure(kFileNotFound, L"File not found: " + source);
  writeReplacing(destination, contents->second);
}

void FakeRuntime::deleteFile(const std::wstring& path) {
  log.push_back(L"deleteFile " + path);
  failIfAsked(path);
  fileOperation(path);
  if (files.erase(path) == 0) throw Failure(kFileNotFound, L"File not found: " + path);
}

// Callers ask before making their change, so a step that throws here leaves `files` as it was.
// After a cut every further step throws too.
void FakeRuntime::fileOperation(const std::wstring& path) {
  if (cut_) throw PowerCut{};
  ++operations_;
  if (operations_ == failAt_) throw Failure(failure_->number(), failure_->description() + L" (" + path + L")");
  if (operations_ != cutAfter_) return;
  onCut_();
  cut_ = true;
  throw PowerCut{};
}

// The destination keeps its old contents until the last step. An entry in flushed_ marks the
// partial file as not yet safely on disk; it goes once the flush step has passed.
void FakeRuntime::writeReplacing(const std::wstring& destination, const std::string& contents) {
  const std::wstring partial = destination + L".pellorin-partial";
  fileOperation(partial);
  files[partial].clear();
  flushed_[partial] = 0;
  try {
    const size_t half = contents.size() / 2;
    fileOperation(partial);
    files[partial] += contents.substr(0, half);
    fileOperation(partial);
    files[partial] += contents.substr(half);
    fileOperation(partial);
    flushed_.erase(partial);
    fileOperation(destination);
  } catch (const Failure&) {
    flushed_.erase(partial);
    files.erase(partial);
    throw;
  }
  files[destination] = files[partial];
  files.erase(partial);
}

std::map<std::wstring, std::string> FakeRuntime::afterPowerCut(double tornFraction) const {
  std::map<std::wstring, std::string> found = files;
  for (const auto& [path, flushed] : flushed_) {
    std::string& bytes = found[path];
    // Keeps the flushed bytes plus a share of the rest: with 100 bytes, none flushed, a fraction
    // of 0.25 leaves 25. Files without an entry stay whole.
    bytes.resize(flushed + size_t(double(bytes.size() - flushed) * tornFraction));
  }
  return found;
}

void FakeRuntime::failIfAsked(const std::wstring& path) {
  auto failure = failures_.find(path);
  if (failure == failures_.end()) return;
  // Copied because erasing destroys the stored one; each planned failure strikes once, and a retry
  // gets through.
  const Failure raised = failure->second;
  failures_.erase(failure);
  throw raised;
}

}  // namespace pellorin
