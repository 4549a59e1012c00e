/*
 * Computes the stored values of each generated row from the seed, the table position and the row
 * number. The constructor derives the user tables' row counts from the number of order lines and
 * builds the catalog rows in full, because they hold the definition page numbers. For tables below
 * kGenCustomers, row() then reads systemRows_; for the others it seeds a fresh RowRandom and draws
 * the fields in a fixed order. deleted() and moved() draw from separate streams, so the fate of a
 * row never changes its values. No method changes shared state after construction, so calls may
 * come in any order.
 */
#include "jet/generate/content.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "jet/format/coding.h"

namespace jet {
namespace {

constexpr uint32_t kTablesContainer = 0x0F000001;
constexpr uint32_t kDatabasesContainer = 0x0F000002;
constexpr uint32_t kRelationshipsContainer = 0x0F000003;
constexpr uint32_t kRootObject = 0x0F000000;
constexpr uint32_t kDatabaseObject = 0x10000000;
constexpr uint32_t kSystemObjectFlags = 0x80000000;
constexpr int16_t kTypeTableObject = 1, kTypeDatabaseObject = 2, kTypeContainer = 3;
constexpr uint32_t kFullAccess = 0xFFFFF;
constexpr double kCatalogDate = 44197.5;  // 2021-01-01 12:00

const char* const kFirstNames[] = {"Anna", "Bruno", "Clara", "David", "Elena", "Felix", "Greta", "Hugo",
                                   "Ines", "Jonas", "Karin", "Lukas", "Maria", "Noah", "Olga", "Paul"};
const char* const kLastNames[] = {"Meier", "Schmid", "Keller", "Weber", "Huber", "Fischer", "Baumann", "Frei",
                                  "Brunner", "Gerber", "Widmer", "Vogel", "Moser", "Graf", "Wyss", "Roth"};
const char* const kCities[] = {"Bern", "Z\xFCrich", "Basel", "Gen\xE8ve", "Lausanne", "K\xF6ln", "Wien", "Graz"};
const char* const kProducts[] = {"Bolt", "Nut", "Washer", "Hinge", "Bracket", "Spring", "Gasket", "Valve"};
const char* const kWords[] = {"delivery", "invoice", "called", "customer", "asked", "about", "the", "order",
                              "price", "discount", "late", "again", "promised", "next", "week", "r\xE9sum\xE9"};

// One SplitMix64 step, with arithmetic that wraps modulo 2^64. Changing a constant or a shift
// changes the rows that every seed produces.
uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A random number for one field of one row.
class RowRandom {
 public:
  // The table number goes into the top byte, so numbers up to 255 stay distinct; the largest used
  // is 207, from moved() on table 7. Mixing before the row number is folded in keeps neighbouring
  // rows from getting related streams.
  RowRandom(uint64_t seed, size_t table, uint64_t row) : state_(mix(mix(seed ^ (uint64_t(table) << 56)) ^ row)) {}
  uint64_t next() { return state_ = mix(state_); }
  // n must not be zero, so a count used as a bound has to be positive.
  uint64_t below(uint64_t n) { return next() % n; }

 private:
  uint64_t state_;
};

Value present(std::vector<uint8_t> bytes) { return Value{false, std::move(bytes)}; }

Value longValue(uint32_t v) {
  std::vector<uint8_t> b(4);
  putU32(b.data(), v);
  return present(std::move(b));
}

Value integer(int16_t v) {
  std::vector<uint8_t> b(2);
  putU16(b.data(), uint16_t(v));
  return present(std::move(b));
}

Value doubleValue(double v) {
  std::vector<uint8_t> b(8);
  std::memcpy(b.data(), &v, 8);  // little-endian hosts only, as the whole engine
  return present(std::move(b));
}

// The amount is in ten-thousandths, so 12.34 is passed as 123400. Shifting the unsigned form
// writes negative amounts in two's complement, low byte first.
Value money(int64_t tenThousandths) {
  std::vector<uint8_t> b(8);
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(uint64_t(tenThousandths) >> (8 * i));
  return present(std::move(b));
}

Value boolean(bool v) { return present({uint8_t(v ? 1 : 0)}); }

// Dates and prices are whole numbers over a power of two, exact in binary, so that
// every build (x87 or SSE arithmetic) writes the same bytes.

// Text given as Windows-1252 (= Latin-1 here) bytes, stored as the version stores
// it: Jet 3 as is, Jet 4 compressed (one byte per character) unless `wide`.
Value text(Version version, const std::string& s, bool wide = false) {
  std::vector<uint8_t> b;
  if (version == Version::kJet3) {
    b.assign(s.begin(), s.end());
  } else if (!wide) {
    b = {0xFF, 0xFE};
    b.insert(b.end(), s.begin(), s.end());
  } else {
    // A Latin-1 code is also the UTF-16 code unit, so a zero high byte completes it: 0xE9 becomes
    // E9 00.
    for (char c : s) {
      b.push_back(uint8_t(c));
      b.push_back(0);
    }
  }
  return present(std::move(b));
}

// length must be at least 1, because s.back() is read after the cut. A cut that falls on a space
// would leave trailing blank text, so it becomes a full stop: "delivery invoice" cut to 9 gives
// "delivery.".
std::string words(RowRandom& r, size_t length) {
  std::string s;
  while (s.size() < length) {
    if (!s.empty()) s += ' ';
    s += kWords[r.below(16)];
  }
  s.resize(length);
  if (s.back() == ' ') s.back() = '.';
  return s;
}

// Note bodies: most short enough to stay in the row, many on one long-value row,
// some on a chain of pages.
size_t bodyLength(RowRandom& r) {
  uint64_t kind = r.below(100);
  if (kind < 45) return 3 + r.below(58);
  if (kind < 80) return 100 + r.below(1900);
  if (kind < 95) return 2000 + r.below(2000);
  return 5000 + r.below(15000);
}

}  // namespace

GeneratedContent::GeneratedContent(const ContentOptions& options, const std::vector<uint32_t>& tablePages)
    : options_(options), counts_(kGenTableCount, 0), systemRows_(kGenCustomers) {
  const uint64_t lines = options.orderLines;
  counts_[kGenOrderLines] = lines;
  // The divisions round up, so one order line still gets one order, one customer and one note, and
  // the draws bounded by the customer count never divide by zero. 1000 lines give 250 orders, 25
  // customers and 125 notes.
  counts_[kGenOrders] = (lines + 3) / 4;
  counts_[kGenCustomers] = (lines + 39) / 40;
  counts_[kGenNotes] = (lines + 7) / 8;

  const Version v = options.version;
  const std::vector<uint8_t> sid = {0xA6, 0x33};
  auto object = [&](uint32_t id, uint32_t parent, const std::string& name, int16_t type, uint32_t flags) {
    std::vector<Value> row(17);
    row[0] = longValue(id);
    row[1] = longValue(parent);
    row[2] = text(v, name);
    row[3] = integer(type);
    row[4] = doubleValue(kCatalogDate);
    row[5] = doubleValue(kCatalogDate);
    row[6] = present(sid);
    row[7] = longValue(flags);
    systemRows_[kGenObjects].push_back(row);
  };
  object(kTablesContainer, kRootObject, "Tables", kTypeContainer, kSystemObjectFlags);
  object(kDatabasesContainer, kRootObject, "Databases", kTypeContainer, kSystemObjectFlags);
  object(kRelationshipsContainer, kRootObject, "Relationships", kTypeContainer, kSystemObjectFlags);
  object(kDatabaseObject, kDatabasesContainer, "MSysDb", kTypeDatabaseObject, kSystemObjectFlags);
  const char* const names[] = {"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships",
                               "Customers", "Orders", "OrderLines", "Notes"};
  // A table's object id is its definition page number, so tablePages needs an entry for each
  // table, in the order of names.
  for (size_t t = 0; t < kGenTableCount; ++t)
    object(tablePages[t], kTablesContainer, names[t], kTypeTableObject, t < kGenCustomers ? kSystemObjectFlags : 0);
  // Each object gets one access row under the same id, so this loop must follow the last call of
  // object().
  for (const std::vector<Value>& o : systemRows_[kGenObjects]) {
    systemRows_[kGenAces].push_back({o[0], present(sid), longValue(kFullAccess), boolean(false)});
  }
  for (size_t t = 0; t < kGenCustomers; ++t) counts_[t] = systemRows_[t].size();
}

// The offset of 100 selects a stream apart from the one row() uses. A percentage of 0 deletes
// nothing, and system rows are never deleted.
bool GeneratedContent::deleted(size_t t, uint64_t row) const {
  if (t < kGenCustomers) return false;
  return RowRandom(options_.seed, t + 100, row).below(100) < options_.deletedPercent;
}

// About one row in 64, and none in a database without deletions. The answer does not depend on
// deleted(), so a caller asks that first, as writeTable() does.
bool GeneratedContent::moved(size_t t, uint64_t row) const {
  if (t < kGenCustomers || options_.deletedPercent == 0) return false;
  return RowRandom(options_.seed, t + 200, row).below(64) == 0;
}

std::vector<Value> GeneratedContent::row(size_t t, uint64_t n) const {
  if (t < kGenCustomers) return systemRows_[t][n];
  const Version v = options_.version;
  RowRandom r(options_.seed, t, n);
  const uint32_t id = uint32_t(n + 1);
  std::vector<Value> row;
  switch (t) {
    case kGenCustomers: {
      char code[16];
      std::snprintf(code, sizeof code, "C%07u", unsigned(id));
      std::string name = std::string(kLastNames[r.below(16)]) + " " + kFirstNames[r.below(16)];
      // A braced list is evaluated from left to right, so reordering these elements changes the
      // generated values. The balance runs from -5000.00 to 14999.99 in steps of 0.01.
      row = {longValue(id), text(v, code), text(v, name), text(v, kCities[r.below(8)]),
             doubleValue(40000 + double(r.below(3000)) + 0.25), boolean(r.below(4) != 0),
             money(int64_t(r.below(2000000)) * 100 - 50000000)};
      break;
    }
    case kGenOrders: {
      uint64_t customers = counts_[kGenCustomers];
      // Multiplying before the integer division spreads the orders over 3000 days without ever
      // going back in time. With 250 orders, row 1 gives 3072000 / 250 = 12288, which is 12 days
      // after 41000.
      double date = 41000 + double(n * 3000 * 1024 / counts_[kGenOrders]) / 1024.0;
      Value shipTo = r.below(10) < 3 ? Value{} : text(v, std::to_string(1 + r.below(200)) + " " + words(r, 12 + r.below(30)));
      row = {longValue(id), longValue(uint32_t(1 + r.below(customers))), doubleValue(date),
             present({uint8_t(r.below(5))}), money(int64_t(r.below(10000000)) * 100), shipTo};
      break;
    }
    case kGenOrderLines: {
      uint32_t order = uint32_t(n * counts_[kGenOrders] / counts_[kGenOrderLines] + 1);
      Value remark = r.below(100) < 15 ? text(v, words(r, 5 + r.below(50))) : Value{};
      row = {longValue(id), longValue(order), text(v, std::string(kProducts[r.below(8)]) + " M" + std::to_string(3 + r.below(20))),
             integer(int16_t(1 + r.below(50))), doubleValue(double(r.below(40000)) / 4.0), remark};
      break;
    }
    default: {  // kGenNotes
      size_t length = bodyLength(r);
      // Only the longest class of bodyLength() exceeds 4000 characters, so in Jet 4 those bodies
      // are stored at two bytes a character, up to 39998 bytes.
      Value body = text(v, words(r, length), length > 4000);
      Value attachment;
      if (r.below(10) == 0) {
        std::vector<uint8_t> blob(100 + r.below(6000));
        for (uint8_t& b : blob) b = uint8_t(r.next());
        attachment = present(std::move(blob));
      }
      row = {longValue(id), longValue(uint32_t(1 + r.below(counts_[kGenCustomers]))), text(v, words(r, 8 + r.below(40))),
             doubleValue(42000 + double(r.below(1024000)) / 1024.0), body, attachment};
      break;
    }
  }
  return row;
}

}  // namespace jet
