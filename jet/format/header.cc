#include "jet/header.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "jet/format/coding.h"
#include "jet/error.h"
#include "jet/format/rc4.h"

namespace jet {
namespace {

// The first bytes of every Jet 3 and Jet 4 file: page type 0, 01 00 00, the
// engine's name with its NUL.
constexpr uint8_t kSignature[kHeaderVersion] = {0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a',
                                                'r',  'd',  ' ',  'J',  'e', 't', ' ', 'D', 'B', 0x00};
constexpr char kAceEngineName[] = "Standard ACE DB";
constexpr uint8_t kHeaderMaskKey[4] = {0xC7, 0xDA, 0x39, 0x6B};
// A signature damage changed in a byte or two is still Jet's: no other kind of file
// starts within two bytes of it.
constexpr size_t kSignatureSlack = 2;
// The format numbers of Access 2007 and later (2 and up), refused whatever the
// pages show.
constexpr uint32_t kLaterEngines = 2, kLastLaterEngine = 0x0F;
// Bytes a password field holds when damage, not a password, set them.
constexpr size_t kStrayPasswordBytes = 2;

[[noreturn]] void throwUnrecognized(const std::string& path, const std::string& why) {
  throw Error(kUnrecognizedFormat, "\"" + path + "\" is not a database this program can compact: " +
                                       why + ". Choose an Access 97, 2000, 2002 or 2003 database (.mdb).");
}

size_t signatureDifferences(const uint8_t* start) {
  size_t differ = 0;
  for (uint32_t i = 0; i < kHeaderVersion; ++i) differ += start[i] != kSignature[i];
  return differ;
}

// What the password field is XOR-ed with beyond the header's mask: nothing in Jet
// 3, whose password is plain bytes; in Jet 4, whose password is UTF-16LE, the four
// bytes of the creation date's integer part, over and over. "No password" is all
// zero once both masks are removed.
std::vector<uint8_t> passwordMask(const Format& format, double creationDate) {
  std::vector<uint8_t> mask(format.passwordLength, 0);
  // NaN and out-of-range dates (hostile bytes) give no mask rather than undefined casts.
  const bool inRange = creationDate > -2147483648.0 && creationDate < 4294967296.0;
  if (format.version != Version::kJet4 || !inRange) return mask;
  uint8_t date[4];
  putU32(date, uint32_t(int64_t(creationDate)));
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = date[i % 4];
  return mask;
}

// A password is characters a person types, from the field's start, none of them
// NUL, and then nothing.
bool passwordShaped(const Format& format, const std::vector<uint8_t>& field) {
  const size_t width = format.version == Version::kJet4 ? 2 : 1;
  size_t length = 0;
  while (length + width <= field.size() && (field[length] != 0 || (width == 2 && field[length + 1] != 0))) {
    const uint32_t c = width == 2 ? getU16(&field[length]) : field[length];
    if (c < 0x20 || c == 0x7F) return false;
    length += width;
  }
  return length > 0 && std::all_of(field.begin() + ptrdiff_t(length), field.end(), [](uint8_t b) { return b == 0; });
}

// Whether the unmasked field is what an empty one gives under the mask of another
// date: the same four bytes over and over, as no password (the one of twenty
// characters that repeats two would) leaves it.
bool maskOfAnotherDate(const std::vector<uint8_t>& field) {
  for (size_t i = 4; i < field.size(); ++i)
    if (field[i] != field[i - 4]) return false;
  return true;
}

// Whether a password is set. Damage to the field of a database without one leaves
// a byte or two that no password has: those are cleared, and the header says so.
// A real password whose mask damage changed would leave no fewer than one byte in
// four set over the whole field, and stays a password; an empty field under the
// mask of a damaged date is no password either.
bool passwordSet(const Format& format, DatabaseHeader& h, std::vector<uint8_t>& page) {
  const std::vector<uint8_t> mask = passwordMask(format, h.creationDate);
  std::vector<uint8_t> field(mask.size());
  for (size_t i = 0; i < field.size(); ++i) field[i] = page[kHeaderPassword + i] ^ mask[i];
  const size_t set = size_t(std::count_if(field.begin(), field.end(), [](uint8_t b) { return b != 0; }));
  if (set == 0) return false;
  std::string why;
  if (set <= kStrayPasswordBytes && !passwordShaped(format, field)) {
    why = "the header's password field holds " + std::to_string(set) + (set == 1 ? " byte" : " bytes") +
          " that no password has";
  } else if (format.version == Version::kJet4 && maskOfAnotherDate(field)) {
    why = "the header's password field holds the mask of another creation date than the header's, which is "
          "damaged, and no password";
  } else {
    return true;
  }
  std::copy(mask.begin(), mask.end(), page.begin() + kHeaderPassword);
  h.repairs.push_back(why + "; the database is read as having none");
  return false;
}

}  // namespace

Version recognizeVersion(const uint8_t* start, size_t n, const std::string& path, std::optional<Version> shown) {
  bool framed = n >= kHeaderVersion + 4 && start[0] == kPageDatabase;
  if (framed && std::memcmp(start + kHeaderEngineName, kAceEngineName, sizeof kAceEngineName) == 0) {
    throwUnrecognized(path, "it was written by Access 2007 or later (.accdb)");
  }
  if (n < kHeaderVersion + 4 || signatureDifferences(start) > kSignatureSlack) {
    throwUnrecognized(path, "it does not start with the Jet database signature");
  }
  uint32_t version = getU32(start + kHeaderVersion);
  if (version >= kLaterEngines && version <= kLastLaterEngine) {
    throwUnrecognized(path, "it was written by Access 2007 or later (format " + std::to_string(version) + ")");
  }
  // Any other number the pages contradict, or that no engine writes, is damaged
  // where the pages show which version wrote them.
  if (shown) return *shown;
  if (version == 0) return Version::kJet3;
  if (version == 1) return Version::kJet4;
  throwUnrecognized(path, "its format number " + std::to_string(version) + " is unknown");
}

void applyHeaderMask(const Format& format, uint8_t* page0) {
  uint8_t stream[128] = {};
  // RC4 over zeros yields the bare key stream. The buffer must hold headerMaskLength bytes: 126
  // for Jet 3, 128 for Jet 4.
  rc4Apply(kHeaderMaskKey, stream, format.headerMaskLength);
  // XOR undoes itself, so the same call unmasks a page here and masks it again in
  // writeDatabasePage.
  for (uint32_t i = 0; i < format.headerMaskLength; ++i) page0[format.headerMaskStart + i] ^= stream[i];
}

DatabaseHeader decodeHeader(std::vector<uint8_t> page, const std::string& path, std::optional<Version> shown) {
  Version version = recognizeVersion(page.data(), page.size(), path, shown);
  const Format& format = formatFor(version);
  if (page.size() != format.pageSize) throwUnrecognized(path, "its first page is incomplete");
  applyHeaderMask(format, page.data());

  DatabaseHeader h;
  if (const size_t differ = signatureDifferences(page.data()); differ != 0) {
    std::copy(std::begin(kSignature), std::end(kSignature), page.begin());
    h.repairs.push_back("the file's signature differs from Jet's in " + std::to_string(differ) +
                        (differ == 1 ? " byte" : " bytes") + "; the rest of the header is read as it stands");
  }
  if (const uint32_t number = version == Version::kJet3 ? 0 : 1; getU32(&page[kHeaderVersion]) != number) {
    h.repairs.push_back("the header gives the format number " + std::to_string(getU32(&page[kHeaderVersion])) +
                        ", where the pages are those of a Jet " + (number == 0 ? "3" : "4") +
                        " database; it is read as one");
    putU32(&page[kHeaderVersion], number);
  }
  h.version = version;
  h.pageSize = format.pageSize;
  h.codePage = getU16(&page[kHeaderCodePage]);
  h.sortOrder = getU16(&page[format.headerSortOrder]);
  h.databaseKey = getU32(&page[kHeaderDatabaseKey]);
  if (version == Version::kJet4) {
    h.sortVersion = page[kHeaderJet4SortVersion];
    h.creationDate = getDouble(&page[kHeaderJet4CreationDate]);
  }
  if (passwordSet(format, h, page)) {
    throw Error(kNotValidPassword, "\"" + path + "\" is protected by a database password. Remove the password in "
                                   "Access (Tools, Security, Unset Database Password) and compact it again.");
  }
  h.page0 = std::move(page);
  return h;
}

}  // namespace jet
