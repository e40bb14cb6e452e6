// Design sizes of the windows. The main, message and overview windows were
// laid out at 120 pixels per inch, the report window at 96; Qt measures in
// device-independent pixels of 1/96 inch and scales those to the screen
// itself, so a design value at 120 pixels per inch is taken at 4/5.
#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QWidget>

#include <algorithm>

namespace vortel {

// Pixels per inch of Qt's device-independent pixels and of the design.
inline constexpr int cQT_PIXELS_PER_INCH = 96;
inline constexpr int cDESIGN_PIXELS_PER_INCH = 120;

constexpr int Design120(int iPixels) { return iPixels * cQT_PIXELS_PER_INCH / cDESIGN_PIXELS_PER_INCH; }

// The platform's ordinary sans font with the given character height in
// device-independent pixels.
inline QFont SansFont(int iPixelHeight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(iPixelHeight);
  return font;
}

// What the window's frame adds to its size. A window manager may frame a
// window only once it is shown; until then the frame of its parent window
// is the best guess, since the same window manager frames both.
inline QSize FrameExtra(const QWidget& window) {
  const QSize extra = window.frameGeometry().size() - window.size();
  if (!extra.isEmpty() || !window.parentWidget()) return extra;
  const QWidget& parent = *window.parentWidget()->window();
  return parent.frameGeometry().size() - parent.size();
}

// The free part (without task bars) of the screen that shows most of
// window; empty when no screen is known.
inline QRect ScreenArea(const QWidget& window) {
  const QScreen* screen = window.screen();
  return screen ? screen->availableGeometry() : QRect();
}

// Where a window whose outer rectangle is rFrame goes so that it lies inside
// rArea: moved as little as it takes, its top left corner in the area when
// it is larger than that. An empty area moves nothing.
inline QPoint KeptInside(const QRect& rFrame, const QRect& rArea) {
  if (rArea.isEmpty()) return rFrame.topLeft();
  const int x = std::max(rArea.left(), std::min(rFrame.left(), rArea.right() + 1 - rFrame.width()));
  const int y = std::max(rArea.top(), std::min(rFrame.top(), rArea.bottom() + 1 - rFrame.height()));
  return {x, y};
}

}  // namespace vortel
