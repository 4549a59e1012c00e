// Code-page conversion on POSIX systems through iconv, which names Windows code
// page N "CPN". A converter is opened once per code page and kept: a dump converts
// every text value of the database.
#include <cerrno>
#include <iconv.h>
#include <map>
#include <mutex>
#include <string>

#include "jet/env/codepage.h"
#include "jet/format/text_codec.h"

namespace jet {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;
const iconv_t kNoConverter = iconv_t(-1);

// The converters opened so far, closed when the program ends.
class Converters {
 public:
  ~Converters() {
    for (const auto& [codePage, c] : open_)
      if (c != kNoConverter) iconv_close(c);
  }
  iconv_t of(uint16_t codePage) {
    auto found = open_.find(codePage);
    if (found != open_.end()) return found->second;
    iconv_t c = iconv_open("UTF-8", ("CP" + std::to_string(codePage)).c_str());
    open_[codePage] = c;
    return c;
  }

 private:
  std::map<uint16_t, iconv_t> open_;
};

iconv_t converterFor(uint16_t codePage) {
  static Converters converters;
  return converters.of(codePage);
}

}  // namespace

std::optional<std::string> codePageToUtf8(uint16_t codePage, const uint8_t* data, size_t n) {
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  iconv_t c = converterFor(codePage);
  if (c == kNoConverter) return std::nullopt;
  iconv(c, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state for each text
  std::string out;
  char* in = const_cast<char*>(reinterpret_cast<const char*>(data));
  size_t inLeft = n;
  char buffer[1024];
  while (inLeft > 0) {
    char* put = buffer;
    size_t room = sizeof buffer;
    size_t done = iconv(c, &in, &inLeft, &put, &room);
    out.append(buffer, size_t(put - buffer));
    if (done != size_t(-1) || errno == E2BIG) continue;
    // A byte, or a lead byte at the end, that the code page gives no character.
    appendUtf8(out, kReplacement);
    ++in;
    --inLeft;
  }
  return out;
}

}  // namespace jet
