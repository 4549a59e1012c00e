/*
 * Translates a form design into Win32 style bits, then uses such bits to grow the client area to
 * the outer window, so both steps must see the same WindowStyle.
 */
#include "platform/win32/window_style.h"

namespace pellorin {

WindowStyle windowStyleFor(const FormDesign& design) {
  WindowStyle s;
  s.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  if (design.border == BorderKind::kSizable) {
    s.style |= WS_THICKFRAME;
    s.exStyle |= WS_EX_WINDOWEDGE;
  } else {
    s.exStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
  }
  if (design.minButton) s.style |= WS_MINIMIZEBOX;
  if (design.maxButton) s.style |= WS_MAXIMIZEBOX;
  if (design.showInTaskbar) s.exStyle |= WS_EX_APPWINDOW;
  return s;
}

PixelRect windowRectFor(const FormLayout& layout, const WindowStyle& style, bool hasMenu) {
  RECT r{0, 0, layout.clientWidth, layout.clientHeight};
  AdjustWindowRectEx(&r, style.style, hasMenu, style.exStyle);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  if (!layout.clientPosition) return PixelRect{CW_USEDEFAULT, CW_USEDEFAULT, width, height};
  // The frame and caption make r.left and r.top negative: with r.left at -8, a client x of 100
  // puts the window at 92.
  return PixelRect{layout.clientPosition->x + r.left, layout.clientPosition->y + r.top, width,
              height};
}

}  // namespace pellorin
