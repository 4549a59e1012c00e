/*
 * Turns an escaped exception into a Failure and shows it in an error box.
 */
#include "platform/win32/failure_report.h"

#include <windows.h>

#include <new>

#include "platform/win32/owned_message_box.h"

namespace pellorin {

Failure failureOf(std::exception_ptr escaped) {
  try {
    std::rethrow_exception(escaped);
  } catch (const Failure& failure) {
    // The order of the handlers matters: bad_alloc derives from std::exception and would otherwise
    // be reported as an internal error.
    return failure;
  } catch (const std::bad_alloc&) {
    return Failure(kOutOfMemory, L"Out of memory: Pellorin needs more memory than is free. Close other programs "
                                 L"and try again.");
  } catch (const std::exception& e) {
    // Each byte is widened on its own, with no code page conversion, so only ASCII text is sure to
    // come out unchanged.
    const std::string what = e.what();
    return Failure(kInternalError, L"Internal error: " + std::wstring(what.begin(), what.end()));
  } catch (...) {
    return Failure(kInternalError, L"Internal error: an unknown fault stopped Pellorin.");
  }
}

void showFailureReport(const std::wstring& title, const Failure& failure) {
  const std::wstring text = L"Run-time error '" + std::to_wstring(failure.number()) +
                            L"':\r\n\r\n" + failure.description();
  showOwnedMessageBox(text, title, MB_OK | MB_ICONERROR);
}

}  // namespace pellorin
