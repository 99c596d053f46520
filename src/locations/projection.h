#pragma once

// The projection between geographic degrees and pixels of the site's map of
// Hungary, an 840 x 612 grid: X from 0 (west) to 839, Y from 0 (north) to 611.
// The two directions are separate quadratic fits, not inverses of each other.

#include <QtGlobal>

namespace lumora {

inline constexpr qint32 kMapWidth = 840;
inline constexpr qint32 kMapHeight = 612;

// Degrees to pixels, cut toward zero. Far off the map (a value beyond the
// 32-bit range, or not a number) the result saturates to INT_MIN or
// INT_MAX, which is never on the map, instead of wrapping onto it.
qint32 LongitudeToPixelX(double longitude);
qint32 LatitudeToPixelY(double latitude);

// Pixels to degrees, cut down to four decimals: the double nearest n / 10000.
double PixelXToLongitude(double x);
double PixelYToLatitude(double y);

// True when the pixel pair lies on the map.
bool isOnMap(qint32 x, qint32 y);

} // namespace lumora
