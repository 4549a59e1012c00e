// How many tables an opening reads at once (read/database.cc): a second reader on a
// thread of its own where the system has the cores for it. Each platform says so in
// table_readers_posix.cc and table_readers_win32.cc.
#pragma once

namespace jet {

unsigned tableReadersAtOnce();

}  // namespace jet
