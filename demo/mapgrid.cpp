#include "mapgrid.h"

#include <cmath>

namespace lumora::demo {

// Our own copy of the program's two forward formulas, kept until the
// locations library offers them.
int gridX(double longitude)
{
    return static_cast<int>(
        std::trunc(193.576 * longitude - 2729.75 - 1.44623 * longitude * longitude));
}

int gridY(double latitude)
{
    return static_cast<int>(
        std::trunc(1174.14 * latitude - 22435.1 - 14.6614 * latitude * latitude));
}

QPointF gridPoint(double longitude, double latitude)
{
    return QPointF(gridX(longitude), gridY(latitude));
}

} // namespace lumora::demo
