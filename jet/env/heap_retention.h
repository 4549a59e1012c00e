// How much freed memory the process's heap keeps. glibc gives each thread that
// allocates an arena of its own and, once a large block it had mapped is freed,
// keeps later blocks of up to that size in the arenas rather than mapping them:
// the engine's threads (tables read at once, rows stored beside their reading) then
// each kept sort buffers of several MB they had freed, which took the peak of a
// 1.5 GiB compaction from 60 MiB to 88 MiB. Each platform says what it does in
// heap_retention_posix.cc and heap_retention_win32.cc.
#pragma once

namespace jet {

// Called by each DBEngine; the same for the whole process, whatever the caller.
void limitHeapRetention();

}  // namespace jet
