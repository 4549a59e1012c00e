#include "jet/env/sync.h"

#include <windows.h>

namespace jet {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*),
              "the slim lock and condition variable are held in a pointer's room");

namespace {

SRWLOCK* slim(void** lock) { return reinterpret_cast<SRWLOCK*>(lock); }
CONDITION_VARIABLE* variable(void** v) { return reinterpret_cast<CONDITION_VARIABLE*>(v); }

}  // namespace

void Mutex::lock() { AcquireSRWLockExclusive(slim(&lock_)); }
void Mutex::unlock() { ReleaseSRWLockExclusive(slim(&lock_)); }
bool Mutex::try_lock() { return TryAcquireSRWLockExclusive(slim(&lock_)) != 0; }

void CondVar::notify_one() { WakeConditionVariable(variable(&variable_)); }
void CondVar::notify_all() { WakeAllConditionVariable(variable(&variable_)); }

// A wait that times out, or wakes for no reason, comes back holding the lock all
// the same: the caller looks at what it waits for again.
void CondVar::sleepFor(std::unique_lock<Mutex>& hold, unsigned long milliseconds) {
  SleepConditionVariableSRW(variable(&variable_), slim(&hold.mutex()->lock_), DWORD(milliseconds), 0);
}

}  // namespace jet
