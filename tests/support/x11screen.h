#pragma once

// What an X display shows, read from the server: the screen's pixels, the
// root window's background picture, a window's place, frame and state as
// the window manager keeps them, and a round trip through a client's event
// loop (_NET_WM_PING), after which everything the client did in answer to
// earlier events has reached the server.

#include <QImage>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QStringList>

namespace lumora::test {

// The screen's pixels in this rectangle (of the root window), as shown.
QImage grabScreen(const QString &display, const QRect &area);

// The picture of the root window's background (_XROOTPMAP_ID), null
// while there is none.
QImage rootBackground(const QString &display);

struct WindowPlace
{
    QRect inside; // the client window, in root coordinates
    QMargins frame; // _NET_FRAME_EXTENTS
    QStringList states; // _NET_WM_STATE, without the prefix: "MAXIMIZED_VERT", ...
    QRect outer() const { return inside.marginsAdded(frame); }
};
WindowPlace windowPlace(const QString &display, quint64 window);

// The work area of the first desktop (_NET_WORKAREA).
QRect workArea(const QString &display);

// Sends _NET_WM_PING to the client's window and waits up to timeoutMs for
// its answer at the root window; true when it came.
bool pingClient(const QString &display, quint64 window, int timeoutMs);

} // namespace lumora::test
