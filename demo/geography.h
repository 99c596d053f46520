#pragma once

#include <QPainterPath>
#include <QPolygonF>
#include <QString>

#include <span>

// Hungary as the maps draw it: the border, Lake Balaton, the two big rivers,
// the county towns and the hills that cool their surroundings. Coordinates
// are degrees; the helpers put them on the map grid.
namespace lumora::demo {

struct GeoPoint
{
    double longitude;
    double latitude;
};

enum class LabelSide { Right, Left, Above, Below };

struct Town
{
    const char *name; // UTF-8
    double longitude;
    double latitude;
    bool drawn; // shown on the maps (the others only answer readings)
    LabelSide side; // where its name goes, so neighbours do not overlap
};

struct Highland
{
    double longitude;
    double latitude;
    double height; // metres above the plain
    double radius; // pixels
};

struct Neighbour
{
    const char *name; // UTF-8, as printed on the map
    double x;
    double y;
};

std::span<const GeoPoint> hungaryBorder();
std::span<const GeoPoint> balatonShore();
std::span<const GeoPoint> danubeCourse();
std::span<const GeoPoint> tiszaCourse();
std::span<const Town> towns();
std::span<const Highland> highlands();
std::span<const Neighbour> neighbours();

QPolygonF onGrid(std::span<const GeoPoint> points);
// The country as a closed path on the grid, for clipping and for tests of
// "inside Hungary".
const QPainterPath &hungaryPath();

} // namespace lumora::demo
