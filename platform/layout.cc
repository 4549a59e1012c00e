/*
 * Converts a form design from twips to pixels at a given DPI, keeping the control rectangles in
 * design order.
 */
#include "platform/layout.h"

#include <cstdint>
#include <cstdlib>

namespace pellorin {

int twipsToPixels(int twips, int dpi) {
  // Widened to 64 bits so that a large size times the DPI cannot overflow. Adding 720, half the
  // divisor, rounds halves away from zero: 5 twips at 144 DPI gives 720, so 1 pixel, and -5 gives
  // -1.
  const int64_t product = static_cast<int64_t>(twips) * dpi;
  const int64_t rounded = (std::llabs(product) + 720) / 1440;
  return static_cast<int>(product < 0 ? -rounded : rounded);
}

static PixelRect toPixels(const TwipsRect& r, int dpi) {
  return {twipsToPixels(r.left, dpi), twipsToPixels(r.top, dpi),
          twipsToPixels(r.width, dpi), twipsToPixels(r.height, dpi)};
}

FormLayout layoutAt(const FormDesign& design, int dpi) {
  FormLayout layout;
  layout.clientWidth = twipsToPixels(design.clientWidth, dpi);
  layout.clientHeight = twipsToPixels(design.clientHeight, dpi);
  if (design.clientPosition) {
    layout.clientPosition = PixelPoint{twipsToPixels(design.clientPosition->x, dpi),
                                       twipsToPixels(design.clientPosition->y, dpi)};
  }
  for (const ControlDesign& control : design.controls) {
    layout.controls.push_back(toPixels(control.rect, dpi));
  }
  return layout;
}

}  // namespace pellorin
