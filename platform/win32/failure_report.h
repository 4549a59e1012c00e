// The top-level failure report: the last thing the program shows before it ends
// because a failure left an event procedure.
#pragma once

#include <exception>
#include <string>

#include "platform/failure.h"

namespace pellorin {

// Any exception that is not a Failure counts as an internal error of the program.
Failure failureOf(std::exception_ptr escaped);

// Shows the failure's number and description, modal to the application, and
// returns once it is dismissed.
void showFailureReport(const std::wstring& title, const Failure& failure);

}  // namespace pellorin
