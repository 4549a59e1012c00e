/*
 * Gathers the icons, message font and screen resolution that the windows share into one
 * WindowResources value.
 */
#include "platform/win32/window_resources.h"

namespace pellorin {
namespace {

HICON loadIcon(HINSTANCE instance, int iconId, int metricX, int metricY) {
  return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(iconId), IMAGE_ICON,
                                       GetSystemMetrics(metricX), GetSystemMetrics(metricY),
                                       LR_DEFAULTCOLOR));
}

HFONT messageFont() {
  NONCLIENTMETRICSW metrics{};
  // Windows reads cbSize to tell which layout of the structure the caller has, so it is set before
  // the call.
  metrics.cbSize = sizeof(metrics);
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

int screenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  // A screen DC from GetDC must be handed back, so the value is read first.
  ReleaseDC(nullptr, screen);
  return dpi;
}

}  // namespace

WindowResources loadWindowResources(HINSTANCE instance, int iconId) {
  WindowResources r;
  r.instance = instance;
  r.bigIcon = loadIcon(instance, iconId, SM_CXICON, SM_CYICON);
  r.smallIcon = loadIcon(instance, iconId, SM_CXSMICON, SM_CYSMICON);
  r.font = messageFont();
  r.dpi = screenDpi();
  return r;
}

}  // namespace pellorin
