/*
 * Holds the map's geography as constant tables and hands them out as spans, which copy nothing and
 * stay valid for the whole run because the tables have static storage. Outlines, rivers, towns and
 * hills are in degrees and must go through gridPoint, directly or by way of onGrid, before they
 * are drawn; the neighbours' labels are in map coordinates already. The order of points matters in
 * the outlines and rivers, since onGrid keeps it and consecutive points become the ends of a line.
 * hungaryPath joins these steps for the border and keeps the result.
 */
#include "geography.h"

#include "mapgrid.h"

#include <array>

namespace lumora::demo {

namespace {

// Clockwise from the meeting point with Austria and Slovenia.
constexpr std::array kBorder {
    // Austria
    GeoPoint { 16.11, 46.87 },
    GeoPoint { 16.20, 46.94 },
    GeoPoint { 16.29, 46.99 },
    GeoPoint { 16.42, 47.00 },
    GeoPoint { 16.51, 47.01 },
    GeoPoint { 16.49, 47.10 },
    GeoPoint { 16.45, 47.15 },
    GeoPoint { 16.43, 47.25 },
    GeoPoint { 16.45, 47.33 },
    GeoPoint { 16.46, 47.40 },
    GeoPoint { 16.65, 47.46 },
    GeoPoint { 16.72, 47.54 },
    GeoPoint { 16.65, 47.61 },
    GeoPoint { 16.47, 47.67 },
    GeoPoint { 16.42, 47.70 },
    GeoPoint { 16.56, 47.75 },
    GeoPoint { 16.72, 47.76 },
    GeoPoint { 16.88, 47.69 },
    GeoPoint { 17.07, 47.71 },
    GeoPoint { 17.10, 47.82 },
    GeoPoint { 17.07, 47.90 },
    GeoPoint { 17.10, 48.00 },
    GeoPoint { 17.16, 48.01 },
    // Slovakia: the Danube, the Ipoly, then the hills to the Tisza
    GeoPoint { 17.30, 47.98 },
    GeoPoint { 17.45, 47.90 },
    GeoPoint { 17.60, 47.81 },
    GeoPoint { 17.78, 47.75 },
    GeoPoint { 17.95, 47.77 },
    GeoPoint { 18.12, 47.76 },
    GeoPoint { 18.30, 47.74 },
    GeoPoint { 18.50, 47.76 },
    GeoPoint { 18.65, 47.77 },
    GeoPoint { 18.76, 47.81 },
    GeoPoint { 18.86, 47.82 },
    GeoPoint { 18.80, 47.87 },
    GeoPoint { 18.78, 47.93 },
    GeoPoint { 18.86, 48.00 },
    GeoPoint { 18.95, 48.06 },
    GeoPoint { 19.10, 48.07 },
    GeoPoint { 19.30, 48.09 },
    GeoPoint { 19.45, 48.10 },
    GeoPoint { 19.55, 48.14 },
    GeoPoint { 19.63, 48.23 },
    GeoPoint { 19.76, 48.20 },
    GeoPoint { 19.88, 48.17 },
    GeoPoint { 20.00, 48.20 },
    GeoPoint { 20.12, 48.24 },
    GeoPoint { 20.25, 48.26 },
    GeoPoint { 20.36, 48.30 },
    GeoPoint { 20.45, 48.38 },
    GeoPoint { 20.50, 48.47 },
    GeoPoint { 20.58, 48.53 },
    GeoPoint { 20.70, 48.57 },
    GeoPoint { 20.85, 48.57 },
    GeoPoint { 21.00, 48.52 },
    GeoPoint { 21.12, 48.50 },
    GeoPoint { 21.25, 48.53 },
    GeoPoint { 21.43, 48.58 },
    GeoPoint { 21.55, 48.50 },
    GeoPoint { 21.66, 48.41 },
    GeoPoint { 21.78, 48.33 },
    GeoPoint { 21.94, 48.37 },
    GeoPoint { 22.07, 48.38 },
    GeoPoint { 22.15, 48.40 },
    // Ukraine
    GeoPoint { 22.27, 48.31 },
    GeoPoint { 22.42, 48.24 },
    GeoPoint { 22.55, 48.17 },
    GeoPoint { 22.70, 48.12 },
    GeoPoint { 22.82, 48.10 },
    GeoPoint { 22.89, 47.95 },
    // Romania
    GeoPoint { 22.72, 47.83 },
    GeoPoint { 22.60, 47.76 },
    GeoPoint { 22.42, 47.74 },
    GeoPoint { 22.28, 47.70 },
    GeoPoint { 22.16, 47.61 },
    GeoPoint { 22.02, 47.51 },
    GeoPoint { 21.97, 47.40 },
    GeoPoint { 21.93, 47.30 },
    GeoPoint { 21.84, 47.18 },
    GeoPoint { 21.78, 47.10 },
    GeoPoint { 21.70, 47.02 },
    GeoPoint { 21.62, 46.93 },
    GeoPoint { 21.50, 46.84 },
    GeoPoint { 21.43, 46.72 },
    GeoPoint { 21.33, 46.63 },
    GeoPoint { 21.27, 46.52 },
    GeoPoint { 21.26, 46.42 },
    GeoPoint { 21.18, 46.32 },
    GeoPoint { 21.08, 46.27 },
    GeoPoint { 20.90, 46.26 },
    GeoPoint { 20.74, 46.20 },
    GeoPoint { 20.56, 46.15 },
    GeoPoint { 20.40, 46.15 },
    GeoPoint { 20.26, 46.11 },
    // Serbia
    GeoPoint { 20.10, 46.17 },
    GeoPoint { 19.93, 46.17 },
    GeoPoint { 19.78, 46.15 },
    GeoPoint { 19.70, 46.18 },
    GeoPoint { 19.56, 46.16 },
    GeoPoint { 19.42, 46.08 },
    GeoPoint { 19.30, 46.02 },
    GeoPoint { 19.12, 45.96 },
    GeoPoint { 18.94, 45.93 },
    GeoPoint { 18.82, 45.91 },
    // Croatia: mostly the Drava
    GeoPoint { 18.67, 45.91 },
    GeoPoint { 18.55, 45.80 },
    GeoPoint { 18.43, 45.74 },
    GeoPoint { 18.30, 45.76 },
    GeoPoint { 18.10, 45.78 },
    GeoPoint { 17.90, 45.79 },
    GeoPoint { 17.70, 45.83 },
    GeoPoint { 17.55, 45.93 },
    GeoPoint { 17.42, 45.95 },
    GeoPoint { 17.30, 46.00 },
    GeoPoint { 17.18, 46.10 },
    GeoPoint { 17.05, 46.20 },
    GeoPoint { 16.88, 46.30 },
    GeoPoint { 16.73, 46.41 },
    GeoPoint { 16.60, 46.48 },
    // Slovenia
    GeoPoint { 16.52, 46.51 },
    GeoPoint { 16.40, 46.63 },
    GeoPoint { 16.33, 46.72 },
    GeoPoint { 16.31, 46.80 },
    GeoPoint { 16.24, 46.84 },
};

// A ring that runs along the northern shore from the western end to the tip at 18.15, 47.06 and
// back along the southern one. The first point is not repeated at the end, so whoever draws the
// lake has to close the shape from 17.25, 46.71 to 17.24, 46.74.
constexpr std::array kBalaton {
    GeoPoint { 17.24, 46.74 },
    GeoPoint { 17.27, 46.77 },
    GeoPoint { 17.42, 46.79 },
    GeoPoint { 17.52, 46.80 },
    GeoPoint { 17.63, 46.83 },
    GeoPoint { 17.76, 46.88 },
    GeoPoint { 17.85, 46.90 },
    GeoPoint { 17.89, 46.93 },
    GeoPoint { 17.97, 46.98 },
    GeoPoint { 18.05, 47.02 },
    GeoPoint { 18.15, 47.06 },
    GeoPoint { 18.14, 47.03 },
    GeoPoint { 18.06, 46.93 },
    GeoPoint { 17.91, 46.88 },
    GeoPoint { 17.80, 46.82 },
    GeoPoint { 17.66, 46.77 },
    GeoPoint { 17.53, 46.74 },
    GeoPoint { 17.40, 46.71 },
    GeoPoint { 17.30, 46.70 },
    GeoPoint { 17.25, 46.71 },
};

// Inside the country only; along the Slovak border the Danube is the border.
constexpr std::array kDanube {
    GeoPoint { 18.86, 47.82 },
    GeoPoint { 18.93, 47.78 },
    GeoPoint { 18.97, 47.80 },
    GeoPoint { 19.05, 47.80 },
    GeoPoint { 19.13, 47.77 },
    GeoPoint { 19.10, 47.67 },
    GeoPoint { 19.07, 47.57 },
    GeoPoint { 19.05, 47.50 },
    GeoPoint { 19.05, 47.42 },
    GeoPoint { 18.98, 47.30 },
    GeoPoint { 18.94, 47.15 },
    GeoPoint { 18.94, 46.97 },
    GeoPoint { 18.89, 46.80 },
    GeoPoint { 18.87, 46.63 },
    GeoPoint { 18.93, 46.45 },
    GeoPoint { 18.93, 46.30 },
    GeoPoint { 18.95, 46.18 },
    GeoPoint { 18.82, 46.05 },
    GeoPoint { 18.70, 45.98 },
    GeoPoint { 18.82, 45.91 },
};

// Runs downstream, from the north-east to the south. The last point, 20.10, 46.17, is also a
// vertex of kBorder, so the river ends exactly on the border line; move one and the other has to
// follow.
constexpr std::array kTisza {
    GeoPoint { 22.15, 48.39 },
    GeoPoint { 21.95, 48.37 },
    GeoPoint { 21.80, 48.28 },
    GeoPoint { 21.65, 48.17 },
    GeoPoint { 21.41, 48.12 },
    GeoPoint { 21.20, 48.05 },
    GeoPoint { 21.07, 47.98 },
    GeoPoint { 21.05, 47.90 },
    GeoPoint { 20.90, 47.75 },
    GeoPoint { 20.77, 47.62 },
    GeoPoint { 20.55, 47.50 },
    GeoPoint { 20.40, 47.38 },
    GeoPoint { 20.20, 47.17 },
    GeoPoint { 20.10, 46.98 },
    GeoPoint { 20.14, 46.80 },
    GeoPoint { 20.14, 46.66 },
    GeoPoint { 20.19, 46.52 },
    GeoPoint { 20.15, 46.25 },
    GeoPoint { 20.10, 46.17 },
};

// Longitude comes before latitude, as in GeoPoint; swapped values would still compile and put the
// town far off the map. The names hold bytes beyond ASCII and must be read as UTF-8. The array
// takes its size from the rows, so a town can be added without changing a count.
constexpr std::array kTowns {
    Town { "Budapest", 19.0402, 47.4979, true, LabelSide::Right },
    Town { "Debrecen", 21.6273, 47.5316, true, LabelSide::Left },
    Town { "Szeged", 20.1414, 46.2530, true, LabelSide::Right },
    Town { "Miskolc", 20.7784, 48.1035, true, LabelSide::Right },
    Town { "Pécs", 18.2323, 46.0727, true, LabelSide::Right },
    Town { "Győr", 17.6504, 47.6875, true, LabelSide::Right },
    Town { "Nyíregyháza", 21.7244, 47.9558, true, LabelSide::Below },
    Town { "Kecskemét", 19.6897, 46.8964, true, LabelSide::Right },
    Town { "Székesfehérvár", 18.4221, 47.1860, true, LabelSide::Below },
    Town { "Szombathely", 16.6219, 47.2307, true, LabelSide::Right },
    Town { "Szolnok", 20.1825, 47.1621, true, LabelSide::Right },
    Town { "Kaposvár", 17.7968, 46.3594, true, LabelSide::Right },
    Town { "Eger", 20.3772, 47.9025, true, LabelSide::Below },
    Town { "Békéscsaba", 21.0877, 46.6736, true, LabelSide::Left },
    Town { "Zalaegerszeg", 16.8416, 46.8417, false, LabelSide::Right },
    Town { "Veszprém", 17.9093, 47.0930, false, LabelSide::Right },
    Town { "Sopron", 16.5908, 47.6817, false, LabelSide::Right },
    Town { "Salgótarján", 19.8056, 48.0987, false, LabelSide::Right },
    Town { "Szekszárd", 18.7039, 46.3474, false, LabelSide::Right },
    Town { "Tatabánya", 18.4048, 47.5692, false, LabelSide::Right },
    Town { "Nagykanizsa", 16.9897, 46.4590, false, LabelSide::Right },
    Town { "Hódmezővásárhely", 20.3317, 46.4181, false, LabelSide::Right },
    Town { "Baja", 18.9536, 46.1803, false, LabelSide::Right },
    Town { "Siófok", 18.0486, 46.9045, false, LabelSide::Right },
};

// The units are mixed: the centre is in degrees, the height in metres and the radius in pixels. A
// distance can be compared with the radius only after the centre has been put on the grid. For the
// row 19.95, 47.87, 800, 26 that means 800 m of height and a reach of 26 pixels around the
// converted point.
constexpr std::array kHighlands {
    Highland { 16.50, 47.38, 650, 16 }, // Kőszegi-hegység
    Highland { 17.75, 47.25, 450, 40 }, // Bakony
    Highland { 18.35, 47.40, 350, 22 }, // Vértes
    Highland { 18.90, 47.68, 450, 20 }, // Pilis
    Highland { 18.95, 47.93, 600, 22 }, // Börzsöny
    Highland { 19.50, 47.95, 350, 28 }, // Cserhát
    Highland { 19.95, 47.87, 800, 26 }, // Mátra
    Highland { 20.45, 48.05, 750, 30 }, // Bükk
    Highland { 20.60, 48.45, 450, 20 }, // Aggtelek
    Highland { 21.45, 48.40, 550, 24 }, // Zemplén
    Highland { 18.20, 46.15, 450, 22 }, // Mecsek
};

// These positions are not degrees, as an x of 776 shows, and must not be passed through gridPoint.
// y grows towards the south: 17 for the label in the north-east, 595 for the southernmost one.
constexpr std::array kNeighbours {
    Neighbour { "AUSZTRIA", 26, 250 },
    Neighbour { "SZLOVÁKIA", 300, 100 },
    Neighbour { "UKRAJNA", 776, 17 },
    Neighbour { "ROMÁNIA", 760, 520 },
    Neighbour { "SZERBIA", 520, 595 },
    Neighbour { "HORVÁTORSZÁG", 70, 560 },
    Neighbour { "SZLOVÉNIA", 8, 470 },
};

} // namespace

// An open list of corners: the last one, 16.24, 46.84, differs from the first, 16.11, 46.87.
// hungaryPath adds the missing edge; other users of the span have to do so themselves.
std::span<const GeoPoint> hungaryBorder()
{
    return kBorder;
}

std::span<const GeoPoint> balatonShore()
{
    return kBalaton;
}

// Both ends, 18.86, 47.82 and 18.82, 45.91, are vertices of the border too, so the drawn river
// meets the outline without a gap. It is an open line, not a ring.
std::span<const GeoPoint> danubeCourse()
{
    return kDanube;
}

std::span<const GeoPoint> tiszaCourse()
{
    return kTisza;
}

// Includes the towns that are not drawn, so code that draws has to test the drawn flag itself.
std::span<const Town> towns()
{
    return kTowns;
}

std::span<const Highland> highlands()
{
    return kHighlands;
}

std::span<const Neighbour> neighbours()
{
    return kNeighbours;
}

// Converts point by point, keeping order and number, and does not close the result, so the same
// helper serves rings and rivers. No points give an empty polygon.
QPolygonF onGrid(std::span<const GeoPoint> points)
{
    QPolygonF polygon;
    // The cast is there because a span's size is unsigned and Qt's sizes are signed.
    polygon.reserve(static_cast<qsizetype>(points.size()));
    for (const GeoPoint &p : points)
        polygon << gridPoint(p.longitude, p.latitude);
    return polygon;
}

// The reference stays valid for the rest of the run, so callers need no copy of their own.
const QPainterPath &hungaryPath()
{
    // Built on the first call only; later calls return the same path. The language makes this
    // initialisation happen once even when several threads call at the same time.
    static const QPainterPath path = [] {
        QPainterPath p;
        p.addPolygon(onGrid(hungaryBorder()));
        // addPolygon leaves the subpath open. Without this step a stroked outline would lack the
        // edge from the last corner back to the first.
        p.closeSubpath();
        return p;
    }();
    return path;
}

} // namespace lumora::demo
