// A window class of the program: its design and its event procedures, reached by
// control name and event the way the window system reports them. The portable part
// of a window; while it is loaded the window system attaches a FormWindow through
// which the procedures change what the window shows.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "platform/form_design.h"

namespace pellorin {

enum class Event { kClick, kLoad };

// The control name under which a window's own events (Load) arrive.
inline const wchar_t kFormControl[] = L"Form";

// The loaded window, as its form sees it.
class FormWindow {
 public:
  virtual ~FormWindow() = default;
  virtual void setText(const std::wstring& control, const std::wstring& text) = 0;
};

class Form {
 public:
  explicit Form(FormDesign design) : design_(std::move(design)) {}
  virtual ~Form() = default;
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const FormDesign& design() const { return design_; }

  // Runs the event procedure for `event` on `control`, if the form has one.
  // Failures of the procedure pass through to the caller.
  void raise(const std::wstring& control, Event event) {
    auto procedure = procedures_.find({control, event});
    if (procedure != procedures_.end()) procedure->second();
  }

  // Set by the window system while the window is loaded, null otherwise.
  void attach(FormWindow* window) { window_ = window; }
  bool loaded() const { return window_ != nullptr; }

 protected:
  void on(const std::wstring& control, Event event, std::function<void()> procedure) {
    procedures_[{control, event}] = std::move(procedure);
  }

  // Needs the window to be loaded (as it is from Form_Load on).
  void setText(const std::wstring& control, const std::wstring& text) {
    window_->setText(control, text);
  }

 private:
  FormDesign design_;
  std::map<std::pair<std::wstring, Event>, std::function<void()>> procedures_;
  FormWindow* window_ = nullptr;
};

}  // namespace pellorin
