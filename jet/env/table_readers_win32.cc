// One table at a time on Windows. Under Wine, Pellorin's click hung now and then
// (two runs in five, on a 48 MB database) with a second reader: both threads
// waiting, the window's thread deep in the system while it pumped messages from a
// progress report. jettool.exe, which pumps none, never did. Until that is
// understood the window's program reads as it always has.
#include "jet/env/table_readers.h"

namespace jet {

unsigned tableReadersAtOnce() { return 1; }

}  // namespace jet
