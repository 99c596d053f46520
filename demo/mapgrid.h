#pragma once

#include "locations/projection.h"

#include <QPointF>

// The site's maps and its readings share the program's pixel grid of
// 840 x 612 (kMapWidth x kMapHeight), through the program's own projection.
namespace lumora::demo {

inline int gridX(double longitude)
{
    return LongitudeToPixelX(longitude);
}

inline int gridY(double latitude)
{
    return LatitudeToPixelY(latitude);
}

inline QPointF gridPoint(double longitude, double latitude)
{
    return QPointF(gridX(longitude), gridY(latitude));
}

} // namespace lumora::demo
