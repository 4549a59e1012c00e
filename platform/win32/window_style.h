// The Win32 window styles that express a design's border, boxes and taskbar
// presence, and the outer window rectangle that gives the designed client area.
#pragma once

#include <windows.h>

#include "platform/form_design.h"
#include "platform/layout.h"

namespace pellorin {

struct WindowStyle {
  DWORD style = 0;
  DWORD exStyle = 0;
};

WindowStyle windowStyleFor(const FormDesign& design);

// Outer position and size for a client area of `layout`'s size (and position, if
// the design fixes one; CW_USEDEFAULT otherwise), menu bar included.
PixelRect windowRectFor(const FormLayout& layout, const WindowStyle& style, bool hasMenu);

}  // namespace pellorin
