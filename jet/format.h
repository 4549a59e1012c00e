// The two on-disk generations of the Jet format as data: one struct of offsets and
// sizes per version, picked once when a database is opened, so that no layer of the
// engine tests the version itself. Offsets are in bytes from the start of the page,
// structure or descriptor named by the field's prefix; the values were checked on
// files written by Access 97 (Jet 3) and Access 2000-2003 (Jet 4).
#pragma once

#include <cstdint>

namespace jet {

enum class Version { kJet3, kJet4 };

struct Format {
  Version version;
  uint32_t pageSize;          // 2048 / 4096

  // Page 0: the region at headerMaskStart is XOR-ed with a fixed RC4 key stream.
  uint32_t headerMaskStart;   // 0x18
  uint32_t headerMaskLength;  // 126 / 128
  uint32_t headerSortOrder;   // 0x3A / 0x6E
  uint32_t passwordLength;    // bytes at 0x42: 20 (ANSI) / 40 (UTF-16LE)

  // Data pages (type 0x01, also LVAL, usage-map pages and page 1).
  uint32_t dataFreeSpace;     // u16
  uint32_t dataOwner;         // u32 TDEF page, "LVAL", 0 or 1
  uint32_t dataRowCount;      // u16
  uint32_t dataRowTable;      // u16 per row; also the header size: 10 / 14

  // Rows: the column count and the variable-offset entries have this width.
  uint32_t rowCountSize;      // 1 / 2

  // TDEF: header fields of the concatenated definition stream.
  uint32_t tdefNext;          // u32 next TDEF page of the chain
  uint32_t tdefLength;        // u32 length of the stream
  uint32_t tdefNumRows;
  uint32_t tdefAutoNumber;
  uint32_t tdefTableType;
  uint32_t tdefMaxCols;
  uint32_t tdefNumVar;
  uint32_t tdefNumCols;
  uint32_t tdefNumIdx;
  uint32_t tdefNumRealIdx;
  uint32_t tdefOwnedMap;
  uint32_t tdefFreeMap;
  uint32_t tdefBlocks;        // first index statistics block
  uint32_t tdefPageHeader;    // 8: bytes skipped on continuation pages
  uint32_t indexStatSize;     // 8 / 12

  // Column descriptor.
  uint32_t columnSize;        // 18 / 25
  uint32_t columnType;
  uint32_t columnNumber;
  uint32_t columnVarIndex;
  uint32_t columnMisc;        // Jet4 NUMERIC: precision, scale; text: sort order
  uint32_t columnFlags;
  uint32_t columnExtraFlags;  // Jet4 only; 0 means "none" in Jet 3
  uint32_t columnFixedOffset;
  uint32_t columnLength;
  uint32_t nameLengthSize;    // 1 (code-page bytes) / 2 (UTF-16LE byte count)

  // Real index descriptor.
  uint32_t realIndexSize;     // 39 / 52
  uint32_t realIndexColumns;  // 10 x (u16 column, u8 order)
  uint32_t realIndexUsageMap;
  uint32_t realIndexFirstPage;
  uint32_t realIndexFlags;

  // Logical index descriptor.
  uint32_t logicalIndexSize;  // 20 / 28
  uint32_t logicalNumber;
  uint32_t logicalRealIndex;
  uint32_t logicalRelTableType;
  uint32_t logicalRelIndexNumber;
  uint32_t logicalRelTablePage;
  uint32_t logicalCascadeUpdates;
  uint32_t logicalCascadeDeletes;
  uint32_t logicalIndexType;

  // Index pages (0x03 node, 0x04 leaf).
  uint32_t indexFreeSpace;
  uint32_t indexOwner;
  uint32_t indexPrev;
  uint32_t indexNext;
  uint32_t indexTail;
  uint32_t indexPrefixLength; // 1 byte in Jet 3 (0x15 is the node flag), 2 in Jet 4
  uint32_t indexPrefixSize;
  uint32_t indexMask;
  uint32_t indexMaskSize;     // 226 / 453
  uint32_t indexEntryStart;   // 0xF8 / 0x1E0

  // Long values.
  uint32_t lvalChainRowData;  // data bytes in a full chain row: 2032 / 4072
};

// Index key columns per real index descriptor.
inline constexpr uint32_t kIndexColumnSlots = 10;
// Index entries end in the row pointer (3-byte page, 1-byte row, big-endian); node
// entries add the child page (u32 big-endian).
inline constexpr uint32_t kIndexRowPointerSize = 4;
inline constexpr uint32_t kIndexChildPointerSize = 4;
// Rows per data page: row numbers are one byte wide in every pointer.
inline constexpr uint32_t kMaxRowsPerPage = 255;

// Page type bytes (byte 0 of every page).
enum PageType : uint8_t {
  kPageDatabase = 0x00,
  kPageData = 0x01,
  kPageTableDefinition = 0x02,
  kPageIndexNode = 0x03,
  kPageIndexLeaf = 0x04,
  kPageUsageBitmap = 0x05,
};

// Row-offset-table flags (the top bits of each u16 entry).
inline constexpr uint16_t kRowOffsetMask = 0x1FFF;
inline constexpr uint16_t kRowLookup = 0x4000;   // the row holds a pointer elsewhere
inline constexpr uint16_t kRowDeleted = 0x8000;  // with kRowLookup: deleted; alone: moved here

// The offsets of `version`.
const Format& formatFor(Version version);

}  // namespace jet
