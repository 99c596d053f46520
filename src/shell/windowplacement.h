#pragma once

// Where the main window goes on the user's screen: its frame inside the work
// area (the screen less the panels), however large the window was designed
// or the desktop's scale makes it.

#include <QMargins>
#include <QRect>
#include <QSize>

namespace lumora {

// The window's inside for a first showing. inside: its geometry now (the
// designed size where the window manager put it); frame: the window
// manager's frame around it; workArea: the screen's available geometry;
// aspect: the inside's height by its width.
//
// A window whose frame does not fit is made smaller with its proportions
// kept (the height follows the width as when the user resizes it) and
// centred in the work area. One that fits keeps its size, and is moved only
// as far as it takes to bring its frame inside.
QRect placeInWorkArea(
    const QRect &inside, const QMargins &frame, const QRect &workArea, double aspect);

// Whether the window manager has laid the window out (tiled it): its frame
// fills the work area's full height or width, or half of it, from one of
// the area's edges in each direction. Window managers that tile (xfwm4)
// mark no state for it; a user's drag ends at such a size only by chance.
bool isTiledInWorkArea(const QRect &frame, const QRect &workArea);

} // namespace lumora
