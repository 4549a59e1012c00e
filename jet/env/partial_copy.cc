/*
 * Builds a target's replacement under a neighbouring name, then renames it into place or discards
 * it, clearing any leftover before creating.
 */
#include "jet/partial_copy.h"

namespace jet {

std::string partialCopyOf(const std::string& target) { return target + ".pellorin-partial"; }

std::unique_ptr<WritableFile> createPartialCopy(FileEnv& env, const std::string& target) {
  const std::string partial = partialCopyOf(target);
  env.removeIfUnused(partial, target);
  return env.createExclusive(partial, target);
}

void commitPartialCopy(FileEnv& env, std::unique_ptr<WritableFile> copy, const std::string& target) {
  try {
    copy->sync();
    copy->close();
    env.rename(copy->path(), target);
  } catch (...) {
    discardPartialCopy(env, std::move(copy), target);
    throw;
  }
  // Outside the try: once renamed, the copy is the target, so a failure here must not discard it.
  env.syncFolder(target);
}

void discardPartialCopy(FileEnv& env, std::unique_ptr<WritableFile> copy, const std::string& target) noexcept {
  if (!copy) return;
  try {
    copy->close();
    env.remove(copy->path(), target);
  } catch (...) {
    // Nothing more can be done here; the next run removes it before it starts.
  }
}

}  // namespace jet
