// The system's own files: a copy written in many pieces, well past the point where
// the file asks the system to start writing it out, and out of order as the writer
// places its reserved pages last, reads back and survives its flush whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "jet/file.h"

namespace jet {
namespace {

namespace fs = std::filesystem;

TEST(SystemFile, ACopyWrittenInPiecesAndOutOfOrderReadsBackWhole) {
  const fs::path folder = fs::temp_directory_path() / ("pellorin-system-file-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string target = (folder / "copy.mdb").string();
  constexpr size_t kPiece = 1 << 20, kPieces = 20;
  std::vector<uint8_t> expected(kPiece * kPieces);
  for (size_t k = 0; k < expected.size(); ++k) expected[k] = uint8_t((k * 2654435761u) >> 13);
  {
    std::unique_ptr<WritableFile> file = FileEnv::system().createExclusive(target + ".partial", target);
    // The first piece last, as the writer leaves its reserved pages to the end.
    for (size_t p = 1; p < kPieces; ++p) file->write(p * kPiece, &expected[p * kPiece], kPiece);
    file->write(0, expected.data(), kPiece);
    file->sync();
    std::vector<uint8_t> back(expected.size());
    file->read(0, back.data(), back.size());
    EXPECT_EQ(back, expected);
    file->close();
  }
  std::unique_ptr<ReadableFile> reopened = FileEnv::system().openForReading(target + ".partial");
  ASSERT_EQ(reopened->size(), expected.size());
  std::vector<uint8_t> back(expected.size());
  reopened->read(0, back.data(), back.size());
  EXPECT_EQ(back, expected);
  reopened.reset();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace jet
