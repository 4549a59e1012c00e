// One table at a time on Windows. Under Wine, Pellorin's click crashed now and then
// (two runs in five, on a 48 MB database) with a second reader: a page fault in
// the second reader's thread, in SmallObjectHeap::release, freeing a block whose
// size class is not one the heap wrote, after which the click waits in Wine's
// crash handler. jettool.exe never did, nor did the native build under the address
// and thread sanitizers. Until that is understood the Windows programs read as
// they always have.
#include "jet/env/table_readers.h"

namespace jet {

unsigned tableReadersAtOnce() { return 1; }

}  // namespace jet
