// What every window of the program shares: the module, the application icon in its
// two sizes, the font the design leaves to the window system, and the screen's DPI.
// Created once by the runtime and kept until the program ends.
#pragma once

#include <windows.h>

namespace pellorin {

struct WindowResources {
  HINSTANCE instance = nullptr;
  HICON bigIcon = nullptr;
  HICON smallIcon = nullptr;
  HFONT font = nullptr;
  int dpi = 96;
};

WindowResources loadWindowResources(HINSTANCE instance, int iconId);

}  // namespace pellorin
