#pragma once

#include <QPointF>

// The site's maps and its readings share one pixel grid of 840 x 612, the
// grid the program's projection maps degrees onto.
namespace lumora::demo {

constexpr int kMapWidth = 840;
constexpr int kMapHeight = 612;

// Degrees (east, north) to the map pixel, cut toward zero like the program.
int gridX(double longitude);
int gridY(double latitude);
QPointF gridPoint(double longitude, double latitude);

inline bool onGrid(int x, int y)
{
    return x >= 0 && y >= 0 && x < kMapWidth && y < kMapHeight;
}

} // namespace lumora::demo
