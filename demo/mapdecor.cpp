/*
 * Draws the layers the maps have in common and turns sampled numbers into line work. The drawing
 * functions restore the painter when done, so callers can stack them without losing their own pen,
 * brush or font, and the order decides what covers what. For lines, sampleField() or a hand-filled
 * blankField() supplies a grid, contour() cuts it into separate pieces at one level, and
 * linesPath() strings those into a path to stroke. Positions are map pixels, a grid column times
 * the step giving x.
 */
#include "mapdecor.h"

#include "mapgrid.h"

#include <QPainterPath>

#include <cmath>

namespace lumora::demo {

QFont mapFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // Sized in pixels, so the text keeps its proportion to the map whatever the device's
    // resolution.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void drawHaloText(QPainter &painter, QPointF baseline, const QString &text, const QColor &color,
    const QColor &halo)
{
    QPainterPath path;
    // The font comes from the painter, so the caller sets it first.
    path.addText(baseline, painter.font(), text);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The 3-pixel pen straddles the outline, leaving 1.5 pixels of halo outside; the fill must
    // follow to cover the inner half.
    painter.strokePath(path, QPen(halo, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(path, color);
    painter.restore();
}

void drawNeighbourNames(QPainter &painter, const QColor &color)
{
    painter.save();
    QFont font = mapFont(11, true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    painter.setFont(font);
    painter.setPen(color);
    for (const Neighbour &n : neighbours())
        painter.drawText(QPointF(n.x, n.y), QString::fromUtf8(n.name));
    painter.restore();
}

void drawWaters(QPainter &painter, const QColor &lake, const QColor &river)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(river, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(onGrid(danubeCourse()));
    painter.setPen(QPen(river, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(onGrid(tiszaCourse()));
    // Painted after the rivers, so the lake's fill covers any river line that crosses it.
    painter.setPen(QPen(river.darker(115), 1));
    painter.setBrush(lake);
    painter.drawPolygon(onGrid(balatonShore()));
    painter.restore();
}

void drawBorder(QPainter &painter, const QColor &color, qreal width)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(hungaryPath());
    painter.restore();
}

void drawTowns(QPainter &painter, const std::function<QString(QPointF)> &label, const QColor &text,
    const QColor &halo)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(mapFont(12, true));
    const QFontMetricsF metrics(painter.font());
    for (const Town &t : towns()) {
        if (!t.drawn)
            continue;
        const QPointF p = gridPoint(t.longitude, t.latitude);
        // Compared by address: the first entry of towns() gets the larger dot.
        const bool capital = &t == &towns().front();
        painter.setPen(QPen(halo, 1.5));
        painter.setBrush(text);
        const qreal r = capital ? 4.5 : 3.2;
        painter.drawEllipse(p, r, r);
        QString caption = QString::fromUtf8(t.name);
        // An empty function is allowed and leaves the bare name; an empty result does the same,
        // without a trailing space.
        const QString extra = label ? label(p) : QString();
        if (!extra.isEmpty())
            caption += u' ' + extra;
        // Measured after the extra text is added, because left and centred captions are placed by
        // their full width. With r = 3.2 and w = 50, a caption on the left starts 57.2 pixels left
        // of the dot.
        const qreal w = metrics.horizontalAdvance(caption);
        QPointF at;
        switch (t.side) {
        case LabelSide::Right:
            at = p + QPointF(r + 4, 4.5);
            break;
        case LabelSide::Left:
            at = p + QPointF(-r - 4 - w, 4.5);
            break;
        case LabelSide::Above:
            at = p + QPointF(-w / 2, -r - 5);
            break;
        case LabelSide::Below:
            at = p + QPointF(-w / 2, r + 14);
            break;
        }
        // Keeps 4 pixels free at both sides: a caption 60 wide starts no further right than 840 -
        // 4 - 60 = 776.
        at.setX(std::clamp(at.x(), 4.0, kMapWidth - 4 - w));
        drawHaloText(painter, at, caption, text, halo);
    }
    painter.restore();
}

void drawTitle(QPainter &painter, const QString &title, const QString &subtitle)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont titleFont = mapFont(20, true);
    const QFont subFont = mapFont(12);
    // The wider of the two lines sets the box; 24 is the 12-pixel inset on both sides.
    const qreal width = std::max(QFontMetricsF(titleFont).horizontalAdvance(title),
                            QFontMetricsF(subFont).horizontalAdvance(subtitle))
        + 24;
    const QRectF box(10, 10, width, 58);
    painter.setPen(QPen(QColor(60, 70, 90, 160), 1));
    painter.setBrush(QColor(255, 255, 255, 215));
    painter.drawRoundedRect(box, 6, 6);
    painter.setPen(QColor(25, 35, 60));
    painter.setFont(titleFont);
    painter.drawText(QPointF(box.left() + 12, box.top() + 27), title);
    painter.setFont(subFont);
    painter.setPen(QColor(70, 80, 100));
    painter.drawText(QPointF(box.left() + 12, box.top() + 47), subtitle);
    painter.restore();
}

double SampledField::valueAt(double x, double y) const
{
    // Stops just short of the last sample so that c + 1 and r + 1 stay inside the grid: with 141
    // columns gx ends at 139.999, c at 139 and c + 1 at 140. Points outside take the value near
    // the edge.
    const double gx = std::clamp(x / step, 0.0, columns - 1.001);
    const double gy = std::clamp(y / step, 0.0, rows - 1.001);
    const int c = static_cast<int>(gx), r = static_cast<int>(gy);
    const double tx = gx - c, ty = gy - r;
    // Blends along x on both rows, then along y between them: 10 and 14 at tx = 0.25 give 11.
    const double top = at(c, r) + (at(c + 1, r) - at(c, r)) * tx;
    const double bottom = at(c, r + 1) + (at(c + 1, r + 1) - at(c, r + 1)) * tx;
    return top + (bottom - top) * ty;
}

SampledField blankField(int step)
{
    SampledField f;
    f.step = step;
    // Rounds up and adds one, so the last sample lies on or past the far edge: 840 pixels at step
    // 6 give 845 / 6 + 1 = 141 columns, the last at x = 840. The step must be above zero.
    f.columns = (kMapWidth + step - 1) / step + 1;
    f.rows = (kMapHeight + step - 1) / step + 1;
    f.values.assign(static_cast<size_t>(f.columns) * f.rows, 0.0);
    return f;
}

SampledField sampleField(int step, const std::function<double(double, double)> &field)
{
    SampledField f = blankField(step);
    for (int r = 0; r < f.rows; ++r) {
        for (int c = 0; c < f.columns; ++c)
            f.values[static_cast<size_t>(r) * f.columns + c] = field(c * step, r * step);
    }
    return f;
}

QList<QLineF> contour(const SampledField &field, double level)
{
    QList<QLineF> lines;
    const double s = field.step;
    for (int r = 0; r + 1 < field.rows; ++r) {
        for (int c = 0; c + 1 < field.columns; ++c) {
            // Corners clockwise from the top left, and the edges between them.
            const double v[4] = { field.at(c, r), field.at(c + 1, r), field.at(c + 1, r + 1),
                field.at(c, r + 1) };
            const QPointF corner[4] = { { c * s, r * s }, { (c + 1) * s, r * s },
                { (c + 1) * s, (r + 1) * s }, { c * s, (r + 1) * s } };
            QPointF cut[4];
            bool crossed[4];
            int count = 0;
            for (int e = 0; e < 4; ++e) {
                const double a = v[e] - level, b = v[(e + 1) % 4] - level;
                // A value equal to the level counts as above it. Going round the cell returns to
                // the first corner, so the number of crossings is 0, 2 or 4.
                crossed[e] = (a < 0) != (b < 0);
                if (crossed[e]) {
                    // The signs differ, so a - b is not zero; a = -1 and b = 3 put the cut a
                    // quarter of the way along the edge.
                    const double t = a / (a - b);
                    cut[e] = corner[e] + (corner[(e + 1) % 4] - corner[e]) * t;
                    ++count;
                }
            }
            if (count == 2) {
                QPointF ends[2];
                int n = 0;
                for (int e = 0; e < 4; ++e) {
                    if (crossed[e])
                        ends[n++] = cut[e];
                }
                lines.append(QLineF(ends[0], ends[1]));
            } else if (count == 4) {
                // A saddle: the centre decides which corners the lines cut off.
                const double centre = (v[0] + v[1] + v[2] + v[3]) / 4 - level;
                // When the centre sides with the top left corner, that corner stays joined to its
                // opposite and the other two are cut off: the top right by cuts 0 and 1, the
                // bottom left by cuts 2 and 3.
                if ((centre < 0) == (v[0] - level < 0)) {
                    lines.append(QLineF(cut[0], cut[1]));
                    lines.append(QLineF(cut[2], cut[3]));
                } else {
                    lines.append(QLineF(cut[3], cut[0]));
                    lines.append(QLineF(cut[1], cut[2]));
                }
            }
        }
    }
    return lines;
}

QPainterPath linesPath(const QList<QLineF> &lines)
{
    QPainterPath path;
    for (const QLineF &l : lines) {
        // Moves only where a piece does not continue the last one, so touching pieces get a join
        // instead of two caps.
        if (path.currentPosition() != l.p1())
            path.moveTo(l.p1());
        path.lineTo(l.p2());
    }
    return path;
}

} // namespace lumora::demo
