// How many cores the engine's work may spread over: two where the system has them,
// else one. Opening reads two tables at once (read/database.cc), and the copy's
// rows are read on one thread while others store them (write/row_pipeline.h), only
// where there are two. Each platform says so in cores_at_hand_posix.cc and
// cores_at_hand_win32.cc.
#pragma once

namespace jet {

unsigned coresAtHand();

}  // namespace jet
