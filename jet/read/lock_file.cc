#include "jet/read/lock_file.h"

#include <algorithm>

namespace jet {
namespace {

// The names are ANSI; Western code pages agree with Latin-1 on letters, which is
// what this turns them into UTF-8 as. Control bytes become "?".
std::string nameAt(const uint8_t* bytes) {
  std::string name;
  for (size_t i = 0; i < kLockNameSize && bytes[i] != 0; ++i) {
    uint8_t c = bytes[i];
    if (c < 0x20 || c == 0x7F) {
      name += '?';
    } else if (c < 0x80) {
      name += char(c);
    } else {
      name += char(0xC0 | (c >> 6));
      name += char(0x80 | (c & 0x3F));
    }
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// Enough names to say who to ask; a lock file of a busy database lists many more.
constexpr size_t kNamesReported = 3;

}  // namespace

std::string lockFileOf(const std::string& database) {
  size_t dot = database.find_last_of('.');
  size_t slash = database.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return database + ".ldb";
  return database.substr(0, dot) + ".ldb";
}

std::vector<LockHolder> lockHolders(const std::vector<uint8_t>& lockFile) {
  std::vector<LockHolder> holders;
  for (size_t at = 0; at + kLockRecordSize <= lockFile.size(); at += kLockRecordSize) {
    LockHolder holder{nameAt(&lockFile[at]), nameAt(&lockFile[at + kLockNameSize])};
    if (holder.machine.empty()) continue;
    bool seen = std::any_of(holders.begin(), holders.end(), [&](const LockHolder& h) {
      return h.machine == holder.machine && h.user == holder.user;
    });
    if (!seen) holders.push_back(holder);
  }
  return holders;
}

Error inUseFailure(const std::string& database, const std::vector<uint8_t>& lockFile) {
  std::vector<LockHolder> holders = lockHolders(lockFile);
  std::string who;
  for (size_t i = 0; i < holders.size() && i < kNamesReported; ++i) {
    who += i == 0 ? " (by " : ", ";
    who += holders[i].user.empty() ? "someone" : "user \"" + holders[i].user + "\"";
    who += " on \"" + holders[i].machine + "\"";
  }
  if (holders.size() > kNamesReported) who += " and " + std::to_string(holders.size() - kNamesReported) + " more";
  if (!who.empty()) who += ")";
  return Error(kAlreadyInUse, "The database \"" + database + "\" is open in another program" + who +
                                  ". Close that program and try again.");
}

}  // namespace jet
