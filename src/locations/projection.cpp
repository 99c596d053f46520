#include "locations/projection.h"

#include <cmath>
#include <limits>

// The fits were made with the terms evaluated one by one in this order; the
// library is built with -ffp-contract=off so no fused multiply-add changes
// a result near a pixel boundary.

namespace lumora {

namespace {

qint32 cutToPixel(double value)
{
    // Beyond the 32-bit range a plain conversion is undefined (through a
    // 64-bit integer it wraps, maybe onto the map); saturating keeps such
    // places off the map. So does a value that is not a number, which an
    // infinite argument gives.
    constexpr double below = -2147483649.0; // every value above it cuts to >= INT_MIN
    constexpr double above = 2147483648.0;
    if (!(value > below))
        return std::numeric_limits<qint32>::min();
    if (value >= above)
        return std::numeric_limits<qint32>::max();
    return static_cast<qint32>(value); // cuts toward zero
}

// A degree value kept to four decimals, cut downwards. Dividing the count of
// ten-thousandths by 10000 gives the double nearest to it; multiplying by a
// double 0.0001 would often land one unit in the last place above.
double cutToFourDecimals(double value)
{
    const double tenThousandths = std::floor(value * 10000.0);
    return tenThousandths / 10000.0;
}

// Degrees to a pixel: linear term plus constant, less the quadratic term.
qint32 forwardFit(double degrees, double linear, double constant, double quadratic)
{
    double p = linear * degrees;
    p = p + constant;
    double q = quadratic * degrees;
    q = q * degrees;
    return cutToPixel(p - q);
}

} // namespace

qint32 LongitudeToPixelX(double longitude)
{
    return forwardFit(longitude, 193.576, -2729.75, 1.44623);
}

qint32 LatitudeToPixelY(double latitude)
{
    return forwardFit(latitude, 1174.14, -22435.1, 14.6614);
}

double PixelXToLongitude(double x)
{
    double p = 0.00676265 * x;
    p = p + 16.0213;
    double q = 0.0000000538643 * x;
    q = q * x;
    return cutToFourDecimals(p + q);
}

double PixelYToLatitude(double y)
{
    const double p = 48.587 - 0.00384545 * y;
    double q = 0.00000149362 * y;
    q = q * y;
    return cutToFourDecimals(p - q);
}

bool isOnMap(qint32 x, qint32 y)
{
    return x >= 0 && x < kMapWidth && y >= 0 && y < kMapHeight;
}

} // namespace lumora
