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
// screen window is left alone). Its least size set through SetLeastSize is bounded by that screen
// first, and a window marked with OpenWideEnough is made as wide as its content would have it.
PLATFORM_WIDGETS_API void FitOntoScreen(QWidget* window);
// The least size of a top-level window: the designed one, but never more than the available area of
// the screen it is on holds with the window's frame (again for the screen it is shown on). The window
// puts what cannot shrink below the designed size into a scroll area.
PLATFORM_WIDGETS_API void SetLeastSize(QWidget* window, const QSize& designed);
// The window opens wide enough for every tab of its tab widgets to show whole, as far as its screen
// allows.
PLATFORM_WIDGETS_API void OpenWideEnough(QWidget* window);
// From now on every top-level window and dialog of the program is fitted onto its screen as it is
// shown. Calling it again does nothing more.
PLATFORM_WIDGETS_API void InstallForApplication();

}  // namespace ScreenFit
