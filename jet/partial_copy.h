// Where a compacted copy lives until it is complete: one fixed sibling of its
// target, "<target>.pellorin-partial". The fixed name lets the next run find and
// remove what an interrupted run left, so at most one partial copy per target ever
// exists; files under any other name are never touched.
//  1. remove a partial copy an earlier run left (refused while a running
//     compaction holds it open);
//  2. create it afresh, held open exclusively, and write the copy into it;
//  3. flush its contents, close it, rename it over the target, flush the folder:
//     a crash at any point leaves the target either as it was or the whole copy.
// On failure before the rename the partial copy is removed.
#pragma once

#include <memory>
#include <string>

#include "jet/file.h"

namespace jet {

std::string partialCopyOf(const std::string& target);

// Steps 1 and 2.
std::unique_ptr<WritableFile> createPartialCopy(FileEnv& env, const std::string& target);

// Step 3. When it throws, the partial copy is gone and the target is as it was,
// except for a failed folder flush, after which the target is already the copy.
void commitPartialCopy(FileEnv& env, std::unique_ptr<WritableFile> copy, const std::string& target);

// Closes and removes a partial copy that will not be committed; never throws.
void discardPartialCopy(FileEnv& env, std::unique_ptr<WritableFile> copy, const std::string& target) noexcept;

}  // namespace jet
