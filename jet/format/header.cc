/*
 * Turns the first page of a database file into a DatabaseHeader. The signature and format number
 * select the Format, whose sizes then drive the unmasking and every later field read. Input that
 * is not a complete Jet 3 or Jet 4 first page, or that carries a password, ends in an Error naming
 * the path.
 */
#include "jet/header.h"

#include <cstring>

#include "jet/format/coding.h"
#include "jet/error.h"
#include "jet/format/rc4.h"

namespace jet {
namespace {

constexpr char kEngineName[] = "Standard Jet DB";  // with its NUL: 16 bytes
constexpr char kAceEngineName[] = "Standard ACE DB";
constexpr uint8_t kHeaderMaskKey[4] = {0xC7, 0xDA, 0x39, 0x6B};

[[noreturn]] void throwUnrecognized(const std::string& path, const std::string& why) {
  throw Error(kUnrecognizedFormat, "\"" + path + "\" is not a database this program can compact: " +
                                       why + ". Choose an Access 97, 2000, 2002 or 2003 database (.mdb).");
}

// A Jet 3 password is plain bytes; a Jet 4 one is UTF-16LE XOR-ed with the four
// bytes of the creation date's integer part. Either way "no password" is all zero
// once the masks are removed.
bool passwordSet(const Format& format, const std::vector<uint8_t>& page, double creationDate) {
  uint8_t dateMask[4] = {0, 0, 0, 0};
  // NaN and out-of-range dates (hostile bytes) give no mask rather than undefined casts.
  bool inRange = creationDate > -2147483648.0 && creationDate < 4294967296.0;
  // Going through int64_t lets a negative date wrap instead of being an undefined conversion: -1.5
  // becomes -1, then 0xFFFFFFFF. Jet 3 keeps the zero mask, so its bytes are compared as they are.
  if (format.version == Version::kJet4 && inRange) putU32(dateMask, uint32_t(int64_t(creationDate)));
  for (uint32_t i = 0; i < format.passwordLength; ++i) {
    if ((page[kHeaderPassword + i] ^ dateMask[i % 4]) != 0) return true;
  }
  return false;
}

}  // namespace

Version recognizeVersion(const uint8_t* start, size_t n, const std::string& path) {
  // The length is tested first, so empty input is never dereferenced.
  bool framed = n >= kHeaderVersion + 4 && start[0] == kPageDatabase;
  // Tested before the Jet name so that these files get their own message; sizeof includes the NUL,
  // so a longer name does not match.
  if (framed && std::memcmp(start + kHeaderEngineName, kAceEngineName, sizeof kAceEngineName) == 0) {
    throwUnrecognized(path, "it was written by Access 2007 or later (.accdb)");
  }
  if (!framed || std::memcmp(start + kHeaderEngineName, kEngineName, sizeof kEngineName) != 0) {
    throwUnrecognized(path, "it does not start with the Jet database signature");
  }
  uint32_t version = getU32(start + kHeaderVersion);
  if (version == 0) return Version::kJet3;
  if (version == 1) return Version::kJet4;
  if (version <= 0x0F) throwUnrecognized(path, "it was written by Access 2007 or later (format " + std::to_string(version) + ")");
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

DatabaseHeader decodeHeader(std::vector<uint8_t> page, const std::string& path) {
  Version version = recognizeVersion(page.data(), page.size(), path);
  const Format& format = formatFor(version);
  // Must precede the unmasking, which writes to the page without checking its size.
  if (page.size() != format.pageSize) throwUnrecognized(path, "its first page is incomplete");
  applyHeaderMask(format, page.data());

  DatabaseHeader h;
  h.version = version;
  h.pageSize = format.pageSize;
  h.codePage = getU16(&page[kHeaderCodePage]);
  h.sortOrder = getU16(&page[format.headerSortOrder]);
  h.databaseKey = getU32(&page[kHeaderDatabaseKey]);
  if (version == Version::kJet4) {
    h.sortVersion = page[kHeaderJet4SortVersion];
    h.creationDate = getDouble(&page[kHeaderJet4CreationDate]);
  }
  if (passwordSet(format, page, h.creationDate)) {
    throw Error(kNotValidPassword, "\"" + path + "\" is protected by a database password. Remove the password in "
                                   "Access (Tools, Security, Unset Database Password) and compact it again.");
  }
  // Moved last, since the reads above need it; page0 stays unmasked.
  h.page0 = std::move(page);
  return h;
}

}  // namespace jet
