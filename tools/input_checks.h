// The files named on a command line, checked before any work starts, so that a
// wrong name fails at once with its own numbered failure instead of after a long
// read or a whole compaction. Each throws jet::Error naming the path.
#pragma once

#include <string>

// A database to read: it exists, is a file (not a folder or a device) and can be
// opened for reading.
void checkDatabaseToRead(const std::string& path);

// The target of a compaction: not a folder; not an existing file unless `replace`;
// in a folder that exists and in which a file can be created.
void checkTargetToWrite(const std::string& path, bool replace);
