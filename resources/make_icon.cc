// Build-time tool: reads the icon's text source (see app_icon.txt) and writes a
// Windows .ico file with one 16-colour image per "image N" block.
//   make_icon <source.txt> <target.ico>
// Built with the host compiler; exits non-zero with a message naming the source
// line when the source is malformed.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kColours = 16;

// Always square: size is the number of rows and also the number of characters in each.
struct Image {
  int size = 0;
  std::vector<std::string> rows;
};

struct IconSource {
  uint32_t palette[kColours] = {};  // RRGGBB
  std::vector<Image> images;
};

[[noreturn]] void fail(int line, const std::string& message) {
  throw std::runtime_error("line " + std::to_string(line) + ": " + message);
}

// Accepts lower-case hex digits only. The transparent pixel '.' also gives -1, so callers test for
// it first.
int colourIndex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void readPaletteEntry(const std::string& text, int line, IconSource& icon) {
  std::istringstream in(text);
  std::string index, rgb;
  in >> index >> rgb;
  if (index.size() != 1 || colourIndex(index[0]) < 0 || rgb.size() != 6) {
    fail(line, "expected a palette entry such as \"7 c0c0c0\"");
  }
  icon.palette[colourIndex(index[0])] = std::stoul(rgb, nullptr, 16);
}

void readRow(const std::string& text, int line, Image& image) {
  if (static_cast<int>(text.size()) != image.size) {
    fail(line, "expected " + std::to_string(image.size) + " pixels");
  }
  for (char c : text) {
    if (c != '.' && colourIndex(c) < 0) fail(line, std::string("unknown pixel '") + c + "'");
  }
  image.rows.push_back(text);
}

// The last heading decides how a line is read: "palette" admits colour entries until an "image N"
// line, which then admits exactly N rows. Palette entries that are not given stay 0, black.
IconSource readSource(std::istream& in) {
  IconSource icon;
  bool inPalette = false;
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    // Skipped lines still advance the count, so messages name the true line of the source.
    if (text.empty() || text[0] == '#') continue;
    if (text == "palette") {
      inPalette = true;
    } else if (text.rfind("image ", 0) == 0) {
      inPalette = false;
      icon.images.push_back(Image{std::stoi(text.substr(6)), {}});
    } else if (inPalette) {
      readPaletteEntry(text, line, icon);
    } else if (!icon.images.empty() &&
               static_cast<int>(icon.images.back().rows.size()) < icon.images.back().size) {
      readRow(text, line, icon.images.back());
    } else {
      fail(line, "unexpected text outside a palette or image block");
    }
  }
  for (const Image& image : icon.images) {
    if (static_cast<int>(image.rows.size()) != image.size) fail(0, "an image is missing rows");
  }
  return icon;
}

// Low byte first, as the icon format wants: 0x0128 is written as 28 01.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(v & 0xff);
  out.push_back((v >> 8) & 0xff);
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// A 4-bit DIB as icons store it: header with doubled height, palette, colour rows
// bottom-up, then the 1-bit transparency mask bottom-up.
std::vector<uint8_t> encodeImage(const IconSource& icon, const Image& image) {
  const int n = image.size;
  // Both strides round up to whole 4-byte units: for n = 16 a colour row takes 8 bytes and a mask
  // row 4, for n = 48 they take 24 and 8.
  const int colourStride = (n * 4 + 31) / 32 * 4;
  const int maskStride = (n + 31) / 32 * 4;
  std::vector<uint8_t> out;
  put32(out, 40);
  put32(out, n);
  put32(out, 2 * n);
  put16(out, 1);
  put16(out, 4);
  put32(out, 0);
  put32(out, (colourStride + maskStride) * n);
  // Zero in the colour-count field means the full 16 entries of a 4-bit image, which the palette
  // loop then writes.
  for (int i = 0; i < 4; ++i) put32(out, 0);
  for (uint32_t rgb : icon.palette) put32(out, rgb);  // stored B, G, R, 0
  for (int y = n - 1; y >= 0; --y) {
    std::vector<uint8_t> row(colourStride);
    for (int x = 0; x < n; ++x) {
      // Where the mask is set, the colour is XORed with the screen, so a '.' pixel shows the
      // background unchanged only while palette entry 0 is black.
      const int index = image.rows[y][x] == '.' ? 0 : colourIndex(image.rows[y][x]);
      // The left pixel of a pair takes the high half of the byte: "7c" becomes 0x7c.
      row[x / 2] |= x % 2 ? index : index << 4;
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  for (int y = n - 1; y >= 0; --y) {
    std::vector<uint8_t> row(maskStride);
    for (int x = 0; x < n; ++x) {
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
      if (image.rows[y][x] == '.') row[x / 8] |= 0x80 >> (x % 8);
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

std::vector<uint8_t> encodeIcon(const IconSource& icon) {
  std::vector<std::vector<uint8_t>> images;
  for (const Image& image : icon.images) images.push_back(encodeImage(icon, image));
  std::vector<uint8_t> out;
  put16(out, 0);
  put16(out, 1);
  put16(out, images.size());
  // Image data starts after the 6-byte header and one 16-byte entry per image. With two images of
  // size 16, each 40 + 64 + 192 = 296 bytes long, the offsets are 38 and 334.
  uint32_t offset = 6 + 16 * images.size();
  for (size_t i = 0; i < images.size(); ++i) {
    // Width and height have one byte each; 256 wraps to 0, which the format reads as 256.
    out.push_back(icon.images[i].size);
    out.push_back(icon.images[i].size);
    out.push_back(kColours);
    out.push_back(0);
    put16(out, 1);
    put16(out, 4);
    put32(out, images[i].size());
    put32(out, offset);
    offset += images[i].size();
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_icon <source.txt> <target.ico>\n";
    return 2;
  }
  try {
    std::ifstream in(argv[1]);
    if (!in) throw std::runtime_error("cannot open it");
    const std::vector<uint8_t> ico = encodeIcon(readSource(in));
    // The target is opened only once the whole icon is built, so a malformed source leaves an
    // existing target untouched.
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(ico.data()), ico.size());
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& e) {
    std::cerr << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
