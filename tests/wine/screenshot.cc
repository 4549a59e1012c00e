// Screen capture for the Wine driver and the demo clicker.
#include "screenshot.h"

#include <algorithm>
#include <cstdio>

namespace {

// Copies the screen area around the given windows into a 24-bit bitmap in memory and writes that
// out as a BMP file. saveScreenshot gets the rectangle from coveredArea, uses one header for both
// the bitmap and the file, and passes the pixels to writeBmp. The source is the screen itself, so
// anything lying over the windows appears in the picture too.
constexpr int kMargin = 8;

RECT coveredArea(const std::vector<HWND>& windows) {
  RECT area{};
  GetWindowRect(windows.front(), &area);
  for (HWND window : windows) {
    RECT rect{};
    GetWindowRect(window, &rect);
    UnionRect(&area, &area, &rect);
  }
  // Clamps to the primary screen: a window whose left edge is 3 gives max(0, 3 - 8) = 0.
  area.left = std::max(0L, area.left - kMargin);
  area.top = std::max(0L, area.top - kMargin);
  area.right = std::min<LONG>(GetSystemMetrics(SM_CXSCREEN), area.right + kMargin);
  area.bottom = std::min<LONG>(GetSystemMetrics(SM_CYSCREEN), area.bottom + kMargin);
  return area;
}

bool writeBmp(const std::wstring& path, const BITMAPINFOHEADER& header, const void* pixels) {
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + header.biSizeImage;
  FILE* out = _wfopen(path.c_str(), L"wb");
  if (!out) return false;
  const bool ok = fwrite(&file, sizeof file, 1, out) == 1 &&
                  fwrite(&header, sizeof header, 1, out) == 1 &&
                  fwrite(pixels, header.biSizeImage, 1, out) == 1;
  // Closing comes first so that it happens even after a failed write; it also flushes, which can
  // itself fail.
  return fclose(out) == 0 && ok;
}

}  // namespace

bool saveScreenshot(const std::wstring& path, const std::vector<HWND>& windows) {
  if (windows.empty()) return false;
  const RECT area = coveredArea(windows);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = area.right - area.left;
  header.biHeight = area.bottom - area.top;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  // BMP rows are padded to four bytes: a width of 101 needs 303, rounded up to 304.
  header.biSizeImage = ((header.biWidth * 3 + 3) & ~3) * header.biHeight;

  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* pixels = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                    DIB_RGB_COLORS, &pixels, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, header.biWidth, header.biHeight, screen, area.left, area.top, SRCCOPY);
  // GDI may batch the copy, so it must be finished before the pixels are read directly.
  GdiFlush();
  const bool ok = writeBmp(path, header, pixels);
  // A bitmap cannot be deleted while it is selected into a device context.
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}
