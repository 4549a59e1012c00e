// What reading a damaged database could not take as it was: a row it dropped, a
// long value it read as null, a structure (index, usage map, catalog row) it will
// rebuild from the rows. The reader keeps going past such damage and records each
// one here, so that the copy can say exactly what it lost and nothing goes silently.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/compact_loss.h"
#include "jet/error.h"
#include "jet/loss_list.h"

namespace jet {


// The part of a damage failure's description that says what is wrong, without the
// file's name and the advice to restore a backup (a loss names neither).
std::string damageDetail(const Error& e);

void recordLoss(LossList& losses, CompactLoss::Kind kind, const std::string& table, const std::string& location,
                const std::string& description);

}  // namespace jet
