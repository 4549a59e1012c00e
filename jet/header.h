// Page 0, the database definition page: recognising a Jet 3 / Jet 4 file, removing
// the mask over its header region, and decoding the fields the engine needs (page
// size, code page, sort order, database key, password, creation date).
//
// Layout of page 0 (offsets on the unmasked page):
//   0x00 u8 type 0, 0x04 "Standard Jet DB\0", 0x14 u32 version (0 Jet 3, 1 Jet 4,
//   2+ Access 2007 and later), 0x18.. masked region (126 / 128 bytes),
//   0x3A u16 Jet 3 sort order, 0x3C u16 code page, 0x3E u32 database key,
//   0x42 password (20 ANSI bytes / 40 bytes UTF-16LE, Jet 4 additionally XOR-ed
//   with the creation date's integer part), 0x6E u16 Jet 4 sort order,
//   0x71 u8 Jet 4 sort-order version, 0x72 double Jet 4 creation date.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jet/format.h"

namespace jet {

struct DatabaseHeader {
  Version version = Version::kJet4;
  uint32_t pageSize = 0;
  uint16_t codePage = 0;
  uint16_t sortOrder = 0;
  uint8_t sortVersion = 0;
  uint32_t databaseKey = 0;  // non-zero: pages 1.. are RC4-encoded
  double creationDate = 0;   // Jet 4 only; 0 in Jet 3
  std::vector<uint8_t> page0;  // decoded (unmasked) copy of page 0
  // What damage to page 0 made the reading take otherwise than it stands (page0
  // holds it as taken), for the report.
  std::vector<std::string> repairs;
};

// Offsets on page 0 shared by both versions.
inline constexpr uint32_t kHeaderEngineName = 0x04;
inline constexpr uint32_t kHeaderVersion = 0x14;
inline constexpr uint32_t kHeaderCodePage = 0x3C;
inline constexpr uint32_t kHeaderDatabaseKey = 0x3E;
inline constexpr uint32_t kHeaderPassword = 0x42;
inline constexpr uint32_t kHeaderJet4SortVersion = 0x71;
inline constexpr uint32_t kHeaderJet4CreationDate = 0x72;

// The version of the file whose first bytes are `start` (at least kHeaderVersion + 4
// bytes): the one its pages show (`shown`, read/database.cc), where they show one,
// else the one its format number gives. Throws kUnrecognizedFormat naming `path`
// when it is no Jet 3 / Jet 4 file.
Version recognizeVersion(const uint8_t* start, size_t n, const std::string& path,
                         std::optional<Version> shown = std::nullopt);

// Decodes page 0 (`page` holds exactly the version's page size, still masked).
// Throws kUnrecognizedFormat for foreign files and kNotValidPassword when a database
// password is set; an encoded database is accepted (databaseKey tells). A signature
// damage changed in a byte or two, and stray bytes in the password field of a
// database without a password, and a format number the pages contradict, are taken
// as they should stand and listed in `repairs`.
DatabaseHeader decodeHeader(std::vector<uint8_t> page, const std::string& path,
                            std::optional<Version> shown = std::nullopt);

// XORs the header region of a page-0 image with the fixed mask: masks a decoded
// page, unmasks a stored one.
void applyHeaderMask(const Format& format, uint8_t* page0);

}  // namespace jet
