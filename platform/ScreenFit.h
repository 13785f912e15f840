#pragma once
// Windows wholly on the screen they appear on: inside its available area (without the task bar),
// frame and all. A window larger than that area is made smaller, one partly or wholly off it is
// moved onto it; a window already inside stays as it is.
#include "platform/Export.h"

#include <QList>
#include <QMargins>
#include <QRect>

class QWidget;

namespace ScreenFit {

// The geometry inside the frame for a window with that geometry inside the frame and those frame
// margins, so that the frame lies wholly in one of the available areas: the area the framed window
// overlaps most, else the nearest one. Never smaller than minimum (a window cannot be), then from
// the area's top left. No areas: the window as it is.
PLATFORM_WIDGETS_API QRect FitInto(const QRect& window, const QMargins& frame, const QList<QRect>& available,
                                   const QSize& minimum = QSize());
// The available areas of all screens.
PLATFORM_WIDGETS_API QList<QRect> AvailableAreas();
// The frame margins of a top-level window: its own once the window system has framed it, else those
// of another framed window of the program, else an estimate of a title bar and thin borders.
PLATFORM_WIDGETS_API QMargins FrameMargins(const QWidget* window);
// Moves and shrinks a top-level window in its normal state onto its screen (a maximised or full
// screen window is left alone).
PLATFORM_WIDGETS_API void FitOntoScreen(QWidget* window);
// From now on every top-level window and dialog of the program is fitted onto its screen as it is
// shown. Calling it again does nothing more.
PLATFORM_WIDGETS_API void InstallForApplication();

}  // namespace ScreenFit
