#include "jet/read/loss_rows.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "jet/format/coding.h"
#include "jet/format/text_codec.h"

namespace jet {
namespace {

bool ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; });
}

// `text` cut to `chars` characters, as the column holds.
Value textValue(Version version, const std::string& text, uint16_t chars) {
  Value v;
  v.null = false;
  // What the engine writes is ASCII but for names: a character is a byte, and a
  // table losing millions of rows makes a row of each.
  if (ascii(text)) {
    v.bytes = encodeText(version, text.size() <= chars ? text : text.substr(0, chars));
    return v;
  }
  std::vector<uint16_t> units = utf8ToUtf16(text);
  std::string cut;
  for (size_t i = 0; i < units.size() && i < chars; ++i) {
    uint32_t u = units[i];
    bool pair = u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && i + 1 < chars;
    if (pair) {
      appendUtf8(cut, 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00u));
    } else {
      appendUtf8(cut, u);
    }
  }
  v.bytes = encodeText(version, cut);
  return v;
}

}  // namespace

Row lossRow(Version version, const CompactLoss& loss) {
  Row row;
  row.columnCount = kLossColumns;
  Value code;
  code.null = false;
  code.bytes.resize(4);
  putU32(code.bytes.data(), uint32_t(loss.number));
  row.values = {code, textValue(version, loss.description, kLossDescriptionChars),
                textValue(version, loss.location, kLossNameChars), textValue(version, loss.table, kLossNameChars)};
  return row;
}

const CompactLoss& LossRows::seek(uint64_t position) {
  if (position >= losses_.size()) throw std::logic_error("the losses were handed over before their rows were read");
  if (at_ == losses_.end() || position < atPosition_) {
    at_ = losses_.begin();
    atPosition_ = 0;
  }
  for (; atPosition_ < position; ++atPosition_) ++at_;
  return *at_;
}

const Row* LossRows::next() {
  if (next_ >= count_) return nullptr;
  row_ = lossRow(version_, seek(next_++));
  return &row_;
}

const Row& LossRows::fetch(RowPointer id, uint32_t position) {
  if (position >= count_) throw std::out_of_range("no row at the pointer");
  row_ = lossRow(version_, seek(position));
  if (!(row_.id == id)) throw std::out_of_range("no row at the pointer");
  return row_;
}

}  // namespace jet
