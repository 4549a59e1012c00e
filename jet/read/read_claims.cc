/*
 * Checks and merges the claims of tables read at once, walking only what each set took beyond the
 * one it is over. Call collides before takeIn: once merged, a table's own claims would be found as
 * taken.
 */
#include "jet/read/read_claims.h"

namespace jet {
namespace {

template <typename Set>
bool collides(const Set& own, const Set& taken) {
  bool found = false;
  // The walk cannot stop early, so after a hit only the lookups are skipped.
  own.forEachOwn([&](const auto& at) { found = found || taken.count(at); });
  return found;
}

template <typename Set>
void takeIn(Set& taken, const Set& own) {
  own.forEachOwn([&](const auto& at) { taken.insert(at); });
}

}  // namespace

bool collides(const ReadClaims& own, const ReadClaims& taken) {
  return collides(own.definitionPages, taken.definitionPages) || collides(own.indexPages, taken.indexPages) ||
         collides(own.longValueRows, taken.longValueRows);
}

void takeIn(ReadClaims& taken, const ReadClaims& own) {
  takeIn(taken.definitionPages, own.definitionPages);
  takeIn(taken.indexPages, own.indexPages);
  takeIn(taken.longValueRows, own.longValueRows);
}

}  // namespace jet
