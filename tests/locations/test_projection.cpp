/*
 * Checks the conversions between degrees and map pixels, which use one quadratic fit per axis and
 * direction. The expected results come from worked values and from a model of the same fits in
 * extended precision, which the program's double results must match exactly over all map pixels
 * and a fine grid of degrees. Further tests cover the map's edges, the drift of a round trip,
 * input far outside the map and the degrees as text. In the tables, the "longitude" column picks
 * the axis: true for X, false for Y.
 */
#include "base/conversions.h"
#include "locations/projection.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace lumora;

namespace {

// The fits evaluated in x87 extended precision (64-bit significand), each
// coefficient the double the program stores, as the model the double
// evaluation has to match.
using Extended = long double;

// The model needs a 64-bit significand; on a machine without one its checks
// fail, and the checks without it still run.
bool extendedPrecision()
{
    // digits counts the bits of the significand: 64 for the x87 type, 53 where long double is the
    // same as double. A wider type passes too.
    return std::numeric_limits<Extended>::digits >= 64;
}
const char kNoExtendedPrecision[] = "long double has no 64-bit significand on this machine";

Extended forwardValue(double degrees, double linear, double constant, double quadratic)
{
    Extended p = Extended(linear) * degrees;
    p = p + Extended(constant);
    Extended q = Extended(quadratic) * degrees;
    q = q * degrees;
    return p - q;
}

Extended longitudeValue(double longitude)
{
    return forwardValue(longitude, 193.576, -2729.75, 1.44623);
}

Extended latitudeValue(double latitude)
{
    return forwardValue(latitude, 1174.14, -22435.1, 14.6614);
}

// Cuts s down to four decimals: 16.028063 becomes 160280.63, then 160280, then 16.028. The product
// is rounded to double before the floor, so one that lies a hair below a whole number can still
// become that number; a floor taken directly on the extended value would lose 0.0001 there. The
// whole number is handed out through tenThousandths if the caller wants it.
double cutExtended(Extended s, Extended *tenThousandths = nullptr)
{
    const double t = double(s * Extended(10000.0f));
    const Extended n = std::floor(Extended(t));
    if (tenThousandths)
        *tenThousandths = n;
    // The L suffix matters: a plain 0.0001 would already be rounded to double before the
    // multiplication.
    const Extended step = 0.0001L;
    return double(n * step);
}

// For x = 433: 2.928227 + 16.0213 + 0.010099 = 18.959626, which is cut to 18.9596.
double longitudeExtended(double x, Extended *n = nullptr)
{
    Extended p = Extended(0.00676265) * x;
    p = p + Extended(16.0213);
    Extended q = Extended(0.0000000538643) * x;
    q = q * x;
    return cutExtended(p + q, n);
}

// Both terms are subtracted, as latitude falls while y grows downwards. For y = 296: 48.587 -
// 1.138253 - 0.130865 = 47.317882, cut to 47.3178.
double latitudeExtended(double y, Extended *n = nullptr)
{
    const Extended p = Extended(48.587) - Extended(0.00384545) * y;
    Extended q = Extended(0.00000149362) * y;
    q = q * y;
    return cutExtended(p - q, n);
}

constexpr qint32 kFarOff = std::numeric_limits<qint32>::min();

} // namespace

class TestProjection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and data row, so the separator set by
    // degreesAsText() does not leak into the next one.
    void cleanup() { setUserDecimalSeparatorForTesting(std::nullopt); }

    void forwardWorkedValues_data();
    void forwardWorkedValues();
    void inverseWorkedValues_data();
    void inverseWorkedValues();

    void everyPixelMatchesExtendedPrecision();
    void degreeGridMatchesExtendedPrecision();

    void mapEdges_data();
    void mapEdges();
    void roundTrip_data();
    void roundTrip();

    void farOffIsNeverOnMap_data();
    void farOffIsNeverOnMap();

    void degreesAsText_data();
    void degreesAsText();
};

void TestProjection::forwardWorkedValues_data()
{
    QTest::addColumn<bool>("longitude");
    QTest::addColumn<double>("degrees");
    QTest::addColumn<double>("before");
    QTest::addColumn<int>("pixel");

    QTest::newRow("X 16.0213") << true << 16.0213 << 0.36788 << 0;
    QTest::newRow("X 19.0402") << true << 19.0402 << 431.67513 << 431;
    QTest::newRow("X 22") << true << 22.0 << 828.94668 << 828;
    QTest::newRow("Y 48.587") << false << 48.587 << 1.72350 << 1;
    QTest::newRow("Y 47.4979") << false << 47.4979 << 257.22544 << 257;
    QTest::newRow("Y 45.9") << false << 45.9 << 569.14187 << 569;
    // Between -1 and 0 the value cuts to pixel 0, still on the map.
    QTest::newRow("X 16.015") << true << 16.015 << -0.55976 << 0;
    QTest::newRow("Y 48.595") << false << 48.595 << -0.28197 << 0;
}

// The pixel is compared first, so that this check still runs on a machine where the precision test
// below it fails. The table gives "before" to five decimals, which can be off by 0.000005; the
// tolerance is just above that.
void TestProjection::forwardWorkedValues()
{
    QFETCH(bool, longitude);
    QFETCH(double, degrees);
    QFETCH(double, before);
    QFETCH(int, pixel);

    QCOMPARE(longitude ? LongitudeToPixelX(degrees) : LatitudeToPixelY(degrees), pixel);
    QVERIFY2(extendedPrecision(), kNoExtendedPrecision);
    const Extended value = longitude ? longitudeValue(degrees) : latitudeValue(degrees);
    QVERIFY2(std::fabs(double(value) - before) < 0.000006,
        qPrintable(QString::number(double(value), 'f', 6)));
}

void TestProjection::inverseWorkedValues_data()
{
    QTest::addColumn<bool>("longitude");
    QTest::addColumn<int>("pixel");
    QTest::addColumn<double>("degrees");

    QTest::newRow("X 0") << true << 0 << 16.0213;
    // s = 16.028063 is cut, not rounded, to 16.028.
    QTest::newRow("X 1") << true << 1 << 16.028;
    QTest::newRow("X 433") << true << 433 << 18.9596;
    QTest::newRow("X 839") << true << 839 << 21.733;
    QTest::newRow("Y 0") << false << 0 << 48.587;
    QTest::newRow("Y 1") << false << 1 << 48.5831;
    QTest::newRow("Y 296") << false << 296 << 47.3178;
    QTest::newRow("Y 611") << false << 611 << 45.6798;
}

void TestProjection::inverseWorkedValues()
{
    QFETCH(bool, longitude);
    QFETCH(int, pixel);
    QFETCH(double, degrees);

    const double result = longitude ? PixelXToLongitude(pixel) : PixelYToLatitude(pixel);
    // Exact comparison: the literal is the double nearest n / 10000.
    QVERIFY2(result == degrees, qPrintable(QString::number(result, 'g', 17)));
}

void TestProjection::everyPixelMatchesExtendedPrecision()
{
    QVERIFY2(extendedPrecision(), kNoExtendedPrecision);
    for (int x = 0; x < kMapWidth; ++x) {
        Extended n = 0;
        const double extended = longitudeExtended(x, &n);
        const double result = PixelXToLongitude(x);
        // Two demands: the result equals the model, and it is the double nearest to n / 10000,
        // which a single division of whole numbers yields. QFAIL leaves the function at the first
        // pixel that differs.
        if (result != extended || result != double(n) / 10000.0)
            QFAIL(qPrintable(QStringLiteral("x %1: %2, extended %3")
                                 .arg(x)
                                 .arg(result, 0, 'g', 17)
                                 .arg(extended, 0, 'g', 17)));
    }
    for (int y = 0; y < kMapHeight; ++y) {
        Extended n = 0;
        const double extended = latitudeExtended(y, &n);
        const double result = PixelYToLatitude(y);
        if (result != extended || result != double(n) / 10000.0)
            QFAIL(qPrintable(QStringLiteral("y %1: %2, extended %3")
                                 .arg(y)
                                 .arg(result, 0, 'g', 17)
                                 .arg(extended, 0, 'g', 17)));
    }
}

void TestProjection::degreeGridMatchesExtendedPrecision()
{
    QVERIFY2(extendedPrecision(), kNoExtendedPrecision);
    // Every 0.0001 degree from longitude 16.0000 to 21.9999 and latitude
    // 45.6000 to 48.6999; on this range X grows and Y falls with the degrees.
    qint32 previous = std::numeric_limits<qint32>::min();
    // Counting in whole ten-thousandths and dividing keeps each degree value correctly rounded;
    // adding 0.0001 again and again would pile up errors.
    for (int k = 160000; k <= 219999; ++k) {
        const double longitude = k / 10000.0;
        const qint32 x = LongitudeToPixelX(longitude);
        const qint32 extended = qint32(longitudeValue(longitude));
        // Equal neighbours are allowed: near longitude 16 a step moves X by only about 0.015
        // pixel, so many steps share one pixel.
        if (x != extended || x < previous)
            QFAIL(qPrintable(QStringLiteral("longitude %1: %2, extended %3, before %4")
                                 .arg(longitude, 0, 'f', 4)
                                 .arg(x)
                                 .arg(extended)
                                 .arg(previous)));
        previous = x;
    }
    // Y must never rise here, so the start value is the largest one, which the first latitude
    // cannot exceed.
    previous = std::numeric_limits<qint32>::max();
    for (int k = 456000; k <= 486999; ++k) {
        const double latitude = k / 10000.0;
        const qint32 y = LatitudeToPixelY(latitude);
        const qint32 extended = qint32(latitudeValue(latitude));
        if (y != extended || y > previous)
            QFAIL(qPrintable(QStringLiteral("latitude %1: %2, extended %3, before %4")
                                 .arg(latitude, 0, 'f', 4)
                                 .arg(y)
                                 .arg(extended)
                                 .arg(previous)));
        previous = y;
    }
}

// The cut goes towards zero, so pixel 0 takes in values from just above -1 to just below 1.
// Longitude 16.0121 gives about -0.987 and is still pixel 0; 16.0119 gives about -1.016, which is
// pixel -1 and off the map.
void TestProjection::mapEdges_data()
{
    QTest::addColumn<bool>("longitude");
    QTest::addColumn<double>("degrees");
    QTest::addColumn<int>("pixel");
    QTest::addColumn<bool>("onMap");

    QTest::newRow("west of the map") << true << 16.0119 << -1 << false;
    QTest::newRow("west edge") << true << 16.0121 << 0 << true;
    QTest::newRow("first positive X") << true << 16.0189 << 0 << true;
    QTest::newRow("east edge") << true << 22.085 << 839 << true;
    QTest::newRow("east of the map") << true << 22.0852 << 840 << false;
    QTest::newRow("north of the map") << false << 48.598 << -1 << false;
    QTest::newRow("north edge") << false << 48.5978 << 0 << true;
    QTest::newRow("last positive Y") << false << 48.5938 << 0 << true;
    QTest::newRow("south edge") << false << 45.645 << 611 << true;
    QTest::newRow("south of the map") << false << 45.6448 << 612 << false;
}

void TestProjection::mapEdges()
{
    QFETCH(bool, longitude);
    QFETCH(double, degrees);
    QFETCH(int, pixel);
    QFETCH(bool, onMap);

    if (longitude) {
        QCOMPARE(LongitudeToPixelX(degrees), pixel);
        // The other coordinate, 300 here and 400 below, lies well inside the map, so only the
        // tested one decides.
        QCOMPARE(isOnMap(pixel, 300), onMap);
    } else {
        QCOMPARE(LatitudeToPixelY(degrees), pixel);
        QCOMPARE(isOnMap(400, pixel), onMap);
    }
}

void TestProjection::roundTrip_data()
{
    QTest::addColumn<bool>("longitude");
    QTest::addColumn<int>("pixel");
    QTest::addColumn<int>("back");

    // The two directions are separate fits: X loses more eastwards.
    QTest::newRow("X 0") << true << 0 << 0;
    // Pixel 433 gives 18.9596 degrees, and the forward fit turns that into about 420.5, cut to
    // 420.
    QTest::newRow("X 433") << true << 433 << 420;
    QTest::newRow("X 839") << true << 839 << 794;
    QTest::newRow("Y 0") << false << 0 << 1;
    QTest::newRow("Y 296") << false << 296 << 296;
    QTest::newRow("Y 611") << false << 611 << 606;
}

void TestProjection::roundTrip()
{
    QFETCH(bool, longitude);
    QFETCH(int, pixel);
    QFETCH(int, back);

    if (longitude)
        QCOMPARE(LongitudeToPixelX(PixelXToLongitude(pixel)), back);
    else
        QCOMPARE(LatitudeToPixelY(PixelYToLatitude(pixel)), back);
}

// The quadratic term wins far from the map and drives the value strongly negative. Longitude 38601
// gives about -2147467004, which still fits in 32 bits; one degree more gives about -2147578462,
// below the minimum of -2147483648, so kFarOff is expected.
void TestProjection::farOffIsNeverOnMap_data()
{
    QTest::addColumn<bool>("longitude");
    QTest::addColumn<double>("degrees");
    QTest::addColumn<bool>("saturated"); // the value lies beyond the 32-bit range

    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("longitude 38601") << true << 38601.0 << false;
    QTest::newRow("longitude 38602") << true << 38602.0 << true;
    // Here the value is just above -2^32: a conversion that wrapped would
    // give pixel 401, in the middle of the map.
    QTest::newRow("longitude wrapping to 401") << true << 54562.52162100471 << true;
    QTest::newRow("longitude -1e6") << true << -1e6 << true;
    QTest::newRow("longitude 1e300") << true << 1e300 << true;
    QTest::newRow("longitude max") << true << std::numeric_limits<double>::max() << true;
    // Worked out as in forwardValue(), this is infinity minus infinity, which is NaN, so it must
    // end at kFarOff like the NaN row.
    QTest::newRow("longitude inf") << true << inf << true;
    QTest::newRow("longitude -inf") << true << -inf << true;
    QTest::newRow("longitude nan") << true << std::numeric_limits<double>::quiet_NaN() << true;
    QTest::newRow("latitude 12142") << false << 12142.0 << false;
    QTest::newRow("latitude 12143") << false << 12143.0 << true;
    QTest::newRow("latitude wrapping to 401") << false << 17155.64641396449 << true;
    QTest::newRow("latitude -1e9") << false << -1e9 << true;
    QTest::newRow("latitude -max") << false << -std::numeric_limits<double>::max() << true;
    QTest::newRow("latitude inf") << false << inf << true;
    QTest::newRow("latitude nan") << false << std::numeric_limits<double>::quiet_NaN() << true;
}

// Rows that do not saturate are only held to a bound, not to an exact pixel. The other coordinate
// is 0, which is on the map, so isOnMap() must refuse because of the far pixel itself.
void TestProjection::farOffIsNeverOnMap()
{
    QFETCH(bool, longitude);
    QFETCH(double, degrees);
    QFETCH(bool, saturated);

    const qint32 pixel = longitude ? LongitudeToPixelX(degrees) : LatitudeToPixelY(degrees);
    if (saturated)
        QCOMPARE(pixel, kFarOff);
    else
        QVERIFY(pixel < -2147000000);
    QVERIFY(!isOnMap(longitude ? pixel : 0, longitude ? 0 : pixel));
}

void TestProjection::degreesAsText_data()
{
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<bool>("longitude");
    QTest::addColumn<int>("pixel");
    QTest::addColumn<QString>("text");

    QTest::newRow("X 433 comma") << QChar(',') << true << 433 << QStringLiteral("18,9596");
    QTest::newRow("X 0 comma") << QChar(',') << true << 0 << QStringLiteral("16,0213");
    // The text ends at the last digit that is not zero: 16,028 and not 16,0280.
    QTest::newRow("X 1 comma") << QChar(',') << true << 1 << QStringLiteral("16,028");
    QTest::newRow("Y 296 comma") << QChar(',') << false << 296 << QStringLiteral("47,3178");
    QTest::newRow("Y 0 comma") << QChar(',') << false << 0 << QStringLiteral("48,587");
    QTest::newRow("X 433 point") << QChar('.') << true << 433 << QStringLiteral("18.9596");
    QTest::newRow("X 839 point") << QChar('.') << true << 839 << QStringLiteral("21.733");
}

void TestProjection::degreesAsText()
{
    QFETCH(QChar, separator);
    QFETCH(bool, longitude);
    QFETCH(int, pixel);
    QFETCH(QString, text);

    setUserDecimalSeparatorForTesting(separator);
    QCOMPARE(realToText(longitude ? PixelXToLongitude(pixel) : PixelYToLatitude(pixel)), text);
}

QTEST_GUILESS_MAIN(TestProjection)
#include "test_projection.moc"
