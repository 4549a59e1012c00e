// A Jet 3 database whose header names code page 1251 reads its text as Cyrillic: a
// real file with its header's code page changed and a value's and a column name's
// bytes replaced, wherever they occur, by the 1251 bytes of Cyrillic letters.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jet/format/coding.h"
#include "jet/database.h"
#include "jet/db_engine.h"
#include "jet/header.h"
#include "jet/test_files.h"
#include "jet/format/text_codec.h"
#include "jet/value_text.h"

namespace fs = std::filesystem;

namespace jet {
namespace {

constexpr uint16_t kCyrillic = 1251;

std::vector<size_t> occurrences(const std::vector<uint8_t>& file, const std::string& text) {
  std::vector<size_t> at;
  for (auto it = file.begin(); (it = std::search(it, file.end(), text.begin(), text.end())) != file.end(); ++it)
    at.push_back(size_t(it - file.begin()));
  return at;
}

bool plainAscii(const std::string& s) {
  return s.size() >= 3 && std::all_of(s.begin(), s.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

// Replaces every occurrence of `text` by 1251 bytes of Cyrillic capitals and small
// letters (0xC0-0xFF: U+0410-U+044F); returns their UTF-8.
std::string makeCyrillic(std::vector<uint8_t>& file, const std::string& text) {
  std::string utf8;
  for (uint8_t c : text) appendUtf8(utf8, 0x0410 + c % 64);
  for (size_t at : occurrences(file, text)) {
    for (size_t i = 0; i < text.size(); ++i) file[at + i] = uint8_t(0xC0 + text[i] % 64);
  }
  return utf8;
}

void nameCodePage(std::vector<uint8_t>& file, uint16_t codePage) {
  const Format& f = formatFor(Version::kJet3);
  applyHeaderMask(f, file.data());
  putU16(&file[kHeaderCodePage], codePage);
  applyHeaderMask(f, file.data());
}

TEST(CodePage, Jet3TextIsReadInTheHeadersCodePage) {
  const std::string path = testing::fixture("jet3/testV1997.mdb");
  if (!testing::haveFixtures()) GTEST_SKIP() << "needs the real Jet files in " << testing::fixturesFolder();
  std::vector<uint8_t> file = testing::readBytes(path);
  Database original = Database::open(testing::memoryFile(file));

  // A text value of a user table that occurs once in the file, and a column name of
  // another table.
  struct Place {
    size_t table = 0, row = 0, column = 0;
    std::string text;
  };
  std::optional<Place> value, name;
  for (size_t t = 1; t < original.tables().size() && !value; ++t) {  // after MSysObjects
    const Table& table = original.tables()[t];
    const std::vector<Row> rows = original.allRows(table);
    for (size_t c = 0; c < table.columns.size() && !value; ++c) {
      for (size_t r = 0; r < rows.size() && !value && table.columns[c].type == kTypeText; ++r) {
        const Value& v = rows[r].values[c];
        std::string text(v.bytes.begin(), v.bytes.end());
        if (!v.null && plainAscii(text) && occurrences(file, text).size() == 1) value = Place{t, r, c, text};
      }
    }
  }
  ASSERT_TRUE(value) << "the fixture has no text value that occurs once";
  for (size_t t = 1; t < original.tables().size() && !name; ++t) {
    const Table& table = original.tables()[t];
    for (size_t c = 0; c < table.columns.size() && !name; ++c)
      if (plainAscii(table.columns[c].name) && t != value->table) name = Place{t, 0, c, table.columns[c].name};
  }
  ASSERT_TRUE(name) << "the fixture has no column name to change";
  const std::string valueText = makeCyrillic(file, value->text);
  const std::string nameText = makeCyrillic(file, name->text);
  nameCodePage(file, kCyrillic);

  // The file itself, and its compacted copy, which keeps the stored bytes.
  const fs::path source = fs::temp_directory_path() / "codepage_test_1251.mdb";
  const fs::path copy = fs::temp_directory_path() / "codepage_test_1251_copy.mdb";
  std::ofstream(source, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  DBEngine().CompactDatabase(source.string(), copy.string());
  for (const fs::path& p : {source, copy}) {
    Database cyrillic = Database::open(p.string());
    ASSERT_EQ(cyrillic.header().codePage, kCyrillic) << p;
    const Table& t = cyrillic.tables()[value->table];
    EXPECT_EQ(valueJson(Version::kJet3, t.columns[value->column], cyrillic.allRows(t)[value->row].values[value->column],
                        cyrillic.header().codePage),
              jsonString(valueText))
        << p;
    EXPECT_EQ(cyrillic.tables()[name->table].columns[name->column].name, nameText) << p;
  }
  fs::remove(source);
  fs::remove(copy);
}

}  // namespace
}  // namespace jet
