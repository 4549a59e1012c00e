// A design converted from twips to pixels for one screen resolution: the only place
// where twips become pixels (pixels = twips * dpi / 1440, rounded as MulDiv rounds).
#pragma once

#include <optional>
#include <vector>

#include "platform/form_design.h"

namespace pellorin {

struct PixelRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect& o) const {
    return left == o.left && top == o.top && width == o.width && height == o.height;
  }
};

struct PixelPoint {
  int x = 0;
  int y = 0;
  bool operator==(const PixelPoint& o) const { return x == o.x && y == o.y; }
};

struct FormLayout {
  int clientWidth = 0;
  int clientHeight = 0;
  std::optional<PixelPoint> clientPosition;
  std::vector<PixelRect> controls;  // parallel to FormDesign::controls
};

// Rounds half away from zero, exactly like Win32's MulDiv(twips, dpi, 1440).
int twipsToPixels(int twips, int dpi);

FormLayout layoutAt(const FormDesign& design, int dpi);

}  // namespace pellorin
