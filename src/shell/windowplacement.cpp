/*
 * Pure geometry on rectangles: one function fits a window and its frame into the work area, the
 * other tells from size and position whether a frame looks tiled. Neither touches a window, so the
 * caller applies the result.
 */
#include "shell/windowplacement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lumora {

QRect placeInWorkArea(
    const QRect &inside, const QMargins &frame, const QRect &workArea, double aspect)
{
    if (workArea.isEmpty() || inside.isEmpty() || aspect <= 0)
        return inside;
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    const int roomWidth = workArea.width() - frameWidth;
    const int roomHeight = workArea.height() - frameHeight;
    if (roomWidth <= 0 || roomHeight <= 0)
        return inside;

    QSize size = inside.size();
    const bool tooLarge = size.width() > roomWidth || size.height() > roomHeight;
    if (tooLarge) {
        // The widest window whose height, following the width, still fits.
        int width = std::min(roomWidth, int(std::floor(roomHeight / aspect)));
        // With 700 pixels of height and aspect 0.75 the width is 933 and the height 699. The loop
        // takes off a pixel should rounding let the height exceed the room.
        while (width > 1 && int(std::trunc(width * aspect)) > roomHeight)
            --width;
        size = QSize(width, int(std::trunc(width * aspect)));
        const QPoint centred(workArea.left() + (workArea.width() - frameWidth - size.width()) / 2,
            workArea.top() + (workArea.height() - frameHeight - size.height()) / 2);
        return QRect(centred + QPoint(frame.left(), frame.top()), size);
    }

    // The frame's left and top edges come inside first, then its right and
    // bottom edges as far as they can.
    QRect outer = inside.marginsAdded(frame);
    // The frame fits here, so the upper bound is never below the lower one, as std::clamp demands.
    // right() is the last pixel inside, hence the + 1.
    outer.moveLeft(std::clamp(outer.left(), workArea.left(), workArea.right() + 1 - outer.width()));
    outer.moveTop(std::clamp(outer.top(), workArea.top(), workArea.bottom() + 1 - outer.height()));
    return outer.marginsRemoved(frame);
}

bool isTiledInWorkArea(const QRect &frame, const QRect &workArea)
{
    if (frame.isEmpty() || workArea.isEmpty())
        return false;
    // One pixel of slack covers odd sizes: half of 1001 is 500, and 499 to 501 pass.
    const auto wholeOrHalf = [](int length, int room) {
        return std::abs(length - room) <= 1 || std::abs(length - room / 2) <= 1;
    };
    const bool alongX = std::abs(frame.left() - workArea.left()) <= 1
        || std::abs(frame.right() - workArea.right()) <= 1;
    const bool alongY = std::abs(frame.top() - workArea.top()) <= 1
        || std::abs(frame.bottom() - workArea.bottom()) <= 1;
    return wholeOrHalf(frame.width(), workArea.width())
        && wholeOrHalf(frame.height(), workArea.height()) && alongX && alongY;
}

} // namespace lumora
