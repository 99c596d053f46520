#pragma once

#include "geography.h"

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <functional>
#include <vector>

// Drawing that the three maps share: the country, its waters and towns, the
// neighbours' names, the title box, and contour lines of a sampled field.
namespace lumora::demo {

QFont mapFont(int pixelSize, bool bold = false);

void drawHaloText(QPainter &painter, QPointF baseline, const QString &text, const QColor &color,
    const QColor &halo);
void drawNeighbourNames(QPainter &painter, const QColor &color);
void drawWaters(QPainter &painter, const QColor &lake, const QColor &river);
void drawBorder(QPainter &painter, const QColor &color, qreal width);
// Each drawn town as a dot with its name, followed by what label() adds.
void drawTowns(QPainter &painter, const std::function<QString(QPointF)> &label, const QColor &text,
    const QColor &halo);
void drawTitle(QPainter &painter, const QString &title, const QString &subtitle);

// A field sampled every `step` pixels, row by row, (columns x rows) values.
struct SampledField
{
    int columns = 0;
    int rows = 0;
    double step = 1;
    std::vector<double> values;

    double at(int column, int row) const
    {
        return values[static_cast<size_t>(row) * columns + column];
    }
    // Bilinear value at a grid pixel.
    double valueAt(double x, double y) const;
};

SampledField sampleField(int step, const std::function<double(double, double)> &field);
// A field of zeros to fill by hand, for several fields sampled together.
SampledField blankField(int step);
// The line pieces where the field crosses `level` (marching squares).
QList<QLineF> contour(const SampledField &field, double level);
// The pieces as one path, so a translucent pen covers every pixel once.
QPainterPath linesPath(const QList<QLineF> &lines);

} // namespace lumora::demo
