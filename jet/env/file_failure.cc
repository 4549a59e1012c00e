// The wording of failed file operations, shared by every environment so that a
// cause gives the same number and advice whichever system reported it.
#include "jet/error.h"
#include "jet/file.h"

namespace jet {

// Turns a failure the caller has already sorted into a FileFault into an Error whose number and
// advice depend on that fault. Nothing here throws or asks the system for its last error, so
// callers must capture the code and its text first. Failures while writing name the final target,
// even when the call that failed was on a partial copy.
Error targetFailure(FileFault fault, const std::string& target, const std::string& action,
                    const std::string& reason) {
  const std::string quoted = "\"" + target + "\"";
  switch (fault) {
    case FileFault::kDiskFull:
      return Error(kDiskFull, "The disk holding " + quoted + " is full (" + action + ": " + reason +
                                  "). Free some space and compact again.");
    case FileFault::kAccessDenied:
      return Error(kPermissionDenied, "Cannot write " + quoted + " (" + action + ": " + reason +
                                          "). Check that the folder is writable and the file is not read-only.");
    // Shares its number with kAccessDenied, so only the advice tells the two apart.
    case FileFault::kSharingViolation:
      return Error(kPermissionDenied, "Cannot write " + quoted + " (" + action + ": " + reason +
                                          "). Another program has it open; close that program and try again.");
    case FileFault::kIoError:
      break;
  }
  return Error(kPathFileAccess, "Cannot write " + quoted + " (" + action + ": " + reason +
                                    "). Check that the folder exists and is writable.");
}

// A sharing violation gets kAlreadyInUse here, not the kPermissionDenied a target gets. For
// example, ERROR_LOCK_VIOLATION during a Windows read arrives as kSharingViolation and leaves as
// kAlreadyInUse.
Error sourceFailure(FileFault fault, const std::string& path, const std::string& action,
                    const std::string& reason) {
  const std::string quoted = "\"" + path + "\"";
  switch (fault) {
    case FileFault::kSharingViolation:
      return Error(kAlreadyInUse, "The database " + quoted + " is open in another program (" + action + ": " +
                                      reason + "). Close that program and try again.");
    case FileFault::kAccessDenied:
      return Error(kPermissionDenied, "The database " + quoted + " cannot be read (" + action + ": " + reason +
                                          "). Check that you may read it.");
    // Freeing space would not help a read, so a full disk gets the general advice below.
    case FileFault::kDiskFull:
    case FileFault::kIoError:
      break;
  }
  return Error(kPathFileAccess, "The database " + quoted + " cannot be read (" + action + ": " + reason +
                                    "). Check the disk and try again.");
}

// `found` is spliced into the sentence, so it must carry its article, as "a folder" does.
Error notAFileFailure(const std::string& path, const std::string& found) {
  return Error(kPathFileAccess, "\"" + path + "\" is " + found + ", not a file. Move or rename it, then try again.");
}

}  // namespace jet
