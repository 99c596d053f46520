/*
 * Paints the three weather pictures and packs finished images as JPEG. renderMap() picks a
 * function by kind; each samples the model into grids, colours an image from them and layers the
 * country, towns, title and legend over it, so the order of calls decides what stays visible.
 * Unlike the shared drawing helpers, the legend, bar, arrow and label functions here leave their
 * pen, brush or font on the painter, and the code after them sets its own. Nothing but constant
 * tables outlives a call, so pictures do not affect one another.
 */
#include "maprenderer.h"

#include "mapdecor.h"
#include "mapgrid.h"
#include "noise.h"
#include "weathertexts.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>

namespace lumora::demo {

namespace {

// Sits in the lower right corner of the 840 x 612 map, 8 pixels from both edges. The wind map also
// uses it to keep arrows and centre letters clear of the legend.
const QRectF kLegendBox(600, 540, 232, 64);

// Straight RGB mix: t = 0 gives a, 1 gives b. Callers keep t within 0 to 1 so the channels stay in
// the range fromRgbF() accepts. Alpha is not carried over; the result is opaque.
QColor blend(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
        a.greenF() + (b.greenF() - a.greenF()) * t, a.blueF() + (b.blueF() - a.blueF()) * t);
}

// Stops every 5 degrees from -20 to 40.
QColor temperatureColor(double t)
{
    static const std::array<QColor, 13> stops {
        QColor(75, 0, 130),
        QColor(100, 40, 190),
        QColor(40, 70, 220),
        QColor(60, 140, 240),
        QColor(140, 210, 250),
        QColor(120, 210, 170),
        QColor(110, 200, 90),
        QColor(190, 225, 70),
        QColor(255, 230, 60),
        QColor(255, 170, 40),
        QColor(240, 100, 30),
        QColor(210, 40, 30),
        QColor(150, 0, 40),
    };
    // 12 degrees gives pos = 6.4, so stops 6 and 7 are mixed at 0.4. Capping i at 11 keeps i + 1
    // valid: at 40 degrees pos is 12, and stop 12 is reached with t = 1.
    const double pos = std::clamp((t + 20) / 5, 0.0, 12.0);
    const int i = std::min(static_cast<int>(pos), 11);
    return blend(stops[i], stops[i + 1], pos - i);
}

QColor rainColor(double rain)
{
    struct Stop
    {
        double at;
        QColor color;
    };
    static const std::array<Stop, 6> stops { {
        { 0.0, QColor(130, 215, 130) },
        { 0.25, QColor(40, 170, 70) },
        { 0.45, QColor(235, 225, 50) },
        { 0.65, QColor(250, 150, 30) },
        { 0.85, QColor(230, 50, 40) },
        { 1.0, QColor(190, 20, 130) },
    } };
    rain = std::clamp(rain, 0.0, 1.0);
    size_t i = 0;
    // Finds the stretch that holds the value, and stops at the last but one stop so that i + 1
    // exists. For 0.55, i ends at 2 and the mix is (0.55 - 0.45) / 0.2 = 0.5.
    while (i + 2 < stops.size() && rain > stops[i + 1].at)
        ++i;
    return blend(
        stops[i].color, stops[i + 1].color, (rain - stops[i].at) / (stops[i + 1].at - stops[i].at));
}

void drawLegendBox(QPainter &painter, const QString &title)
{
    painter.setPen(QPen(QColor(60, 70, 90, 160), 1));
    painter.setBrush(QColor(255, 255, 255, 220));
    painter.drawRoundedRect(kLegendBox, 6, 6);
    painter.setFont(mapFont(11, true));
    painter.setPen(QColor(25, 35, 60));
    painter.drawText(kLegendBox.topLeft() + QPointF(10, 16), title);
}

void drawBar(QPainter &painter, const QRectF &bar, const std::function<QColor(double)> &color)
{
    for (int i = 0; i < bar.width(); ++i) {
        // Dividing by width - 1 shows both ends of the scale: of 208 columns the first asks for
        // color(0) and the last for 207 / 207 = 1.
        painter.setPen(color(i / (bar.width() - 1)));
        // The half pixel puts the line on the middle of its column, so antialiasing does not
        // spread it over two.
        painter.drawLine(
            QPointF(bar.left() + i + 0.5, bar.top()), QPointF(bar.left() + i + 0.5, bar.bottom()));
    }
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(bar);
}

QImage heatMap(const WeatherModel &model)
{
    // A sample every 6 pixels takes 141 x 103 = 14,523 model calls instead of 514,080; valueAt()
    // fills in the pixels between.
    const SampledField field
        = sampleField(6, [&](double x, double y) { return model.sky(x, y).temperature; });
    // Bands of one degree, from -40 to 60.
    std::array<QRgb, 101> bands;
    // A band takes the colour of its middle: index 52 covers 12 to 13 degrees and is coloured for
    // 12.5.
    for (size_t i = 0; i < bands.size(); ++i)
        bands[i] = temperatureColor(static_cast<double>(i) - 40 + 0.5).rgb();
    QImage colours(kMapWidth, kMapHeight, QImage::Format_RGB32);
    for (int y = 0; y < kMapHeight; ++y) {
        auto *line = reinterpret_cast<QRgb *>(colours.scanLine(y));
        for (int x = 0; x < kMapWidth; ++x) {
            // floor() keeps the bands even below zero: -0.3 becomes -1 and lands in band 39, while
            // a plain cast would give 0 and merge the two bands around zero. The clamp sends
            // readings beyond the table to its end bands.
            const int band = static_cast<int>(std::floor(field.valueAt(x, y))) + 40;
            line[x] = bands[static_cast<size_t>(std::clamp(band, 0, 100))];
        }
    }

    QImage image(kMapWidth, kMapHeight, QImage::Format_RGB32);
    image.fill(QColor(226, 228, 230));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawNeighbourNames(painter, QColor(165, 170, 178));
    painter.save();
    // Colours and contour lines stop at the border; the restore() below lifts the clip for the
    // layers that reach beyond it.
    painter.setClipPath(hungaryPath());
    painter.drawImage(0, 0, colours);
    // The first even degree at or below the minimum: -3.4 / 2 = -1.7 is floored to -2 and gives
    // -4. The levels are then whole numbers, which a double holds exactly, so comparing with 0
    // below works.
    const double low
        = std::floor(*std::min_element(field.values.begin(), field.values.end()) / 2) * 2;
    const double high = *std::max_element(field.values.begin(), field.values.end());
    for (double level = low; level <= high; level += 2) {
        painter.setPen(QPen(QColor(40, 40, 40, level == 0 ? 150 : 60), level == 0 ? 1.4 : 0.8));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(linesPath(contour(field, level)));
    }
    painter.restore();
    drawWaters(painter, QColor(120, 170, 225), QColor(90, 140, 210));
    drawBorder(painter, QColor(40, 40, 48), 1.8);
    drawTowns(
        painter,
        [&](QPointF p) {
            // Read from the model at the dot itself, not from the grid. Rounding to an integer
            // also turns -0.3 into 0 rather than "-0".
            return QStringLiteral("%1°").arg(std::lround(model.sky(p.x(), p.y()).temperature));
        },
        QColor(20, 20, 28), QColor(255, 255, 255, 220));
    drawTitle(painter, QStringLiteral("Hőtérkép"),
        QStringLiteral("Hőmérséklet 2 m-en · ") + hungarianTimestamp(model.moment()));

    drawLegendBox(painter, QStringLiteral("Hőmérséklet (°C)"));
    const QRectF bar(kLegendBox.left() + 12, kLegendBox.top() + 24, 208, 14);
    // The bar spans the 60 degrees of the colour stops, and the ticks below use the same scale: 10
    // degrees sits at 30 / 60 x 208 = 104 pixels, the middle.
    drawBar(painter, bar, [](double t) { return temperatureColor(-20 + 60 * t); });
    painter.setFont(mapFont(10));
    painter.setPen(QColor(30, 30, 30));
    for (int t = -20; t <= 40; t += 10) {
        const double x = bar.left() + (t + 20) / 60.0 * bar.width();
        painter.drawLine(QPointF(x, bar.bottom()), QPointF(x, bar.bottom() + 3));
        const QString text = QString::number(t);
        painter.drawText(QPointF(x - QFontMetricsF(painter.font()).horizontalAdvance(text) / 2,
                             bar.bottom() + 14),
            text);
    }
    return image;
}

QImage cloudPicture(const WeatherModel &model)
{
    // The ground as a satellite sees it: dark land, lighter hills, black water.
    QImage image(kMapWidth, kMapHeight, QImage::Format_RGB32);
    image.fill(QColor(38, 56, 46));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(hungaryPath(), QColor(58, 80, 54));
    painter.setPen(Qt::NoPen);
    for (const Highland &h : highlands()) {
        const QPointF c = gridPoint(h.longitude, h.latitude);
        // The gradient reaches full transparency at the radius where the ellipse ends, so a hill
        // has no visible rim.
        QRadialGradient g(c, h.radius * 1.6);
        g.setColorAt(0, QColor(110, 100, 70, 150));
        g.setColorAt(1, QColor(110, 100, 70, 0));
        painter.setBrush(g);
        painter.drawEllipse(c, h.radius * 1.6, h.radius * 1.6);
    }
    drawWaters(painter, QColor(16, 30, 60), QColor(22, 40, 75));
    drawBorder(painter, QColor(235, 205, 70), 1.4);

    // Clouds and the rain under them, at half resolution and smoothed up;
    // rain is smooth enough to sample more coarsely still.
    SampledField rainField = blankField(4);
    // Both grids have the same size, so one pass fills them from a single reading per point, 211 x
    // 154 = 32,494 in all, instead of asking the model twice.
    SampledField coverField = blankField(4);
    for (int r = 0; r < rainField.rows; ++r) {
        for (int c = 0; c < rainField.columns; ++c) {
            const Reading sky = model.sky(c * rainField.step, r * rainField.step);
            rainField.values[static_cast<size_t>(r) * rainField.columns + c] = sky.rain;
            coverField.values[static_cast<size_t>(r) * coverField.columns + c] = sky.cloud;
        }
    }
    // Colours for 256 rain strengths are worked out once, and the pixel loop only looks them up.
    // They are premultiplied because the rain image's format expects channels already scaled by
    // alpha.
    std::array<QRgb, 256> rainPixels;
    for (size_t i = 0; i < rainPixels.size(); ++i) {
        const double r = i / 255.0;
        const QColor c = rainColor(r);
        rainPixels[i] = qPremultiply(
            qRgba(c.red(), c.green(), c.blue(), static_cast<int>(190 * smoothStep(0.02, 0.3, r))));
    }
    constexpr int half = 2;
    QImage clouds(kMapWidth / half, kMapHeight / half, QImage::Format_ARGB32_Premultiplied);
    QImage rain(clouds.size(), QImage::Format_ARGB32_Premultiplied);
    // The loop below skips dry pixels, so they must start out transparent. The cloud image needs
    // no fill, as each of its pixels is written.
    rain.fill(Qt::transparent);
    for (int y = 0; y < clouds.height(); ++y) {
        auto *cl = reinterpret_cast<QRgb *>(clouds.scanLine(y));
        auto *rl = reinterpret_cast<QRgb *>(rain.scanLine(y));
        for (int x = 0; x < clouds.width(); ++x) {
            // Half-size pixels are turned back into map pixels, which the grids and the model work
            // in.
            const double gx = x * half, gy = y * half;
            const double cover = coverField.valueAt(gx, gy);
            const double detail = model.cloudDetail(gx, gy);
            // Thin veils where the cover is low, bright lumpy tops where it is full.
            const double density = std::clamp(cover * (0.35 + 0.9 * detail), 0.0, 1.0);
            // Cover 0.8 with detail 0.5 gives a density of 0.8 x 0.8 = 0.64. Opacity rises between
            // 0.04 and 0.6 but brightness between 0.2 and 0.8, so a cloud turns opaque before it
            // turns fully white.
            const int alpha = static_cast<int>(255 * smoothStep(0.04, 0.6, density));
            const int grey = 150 + static_cast<int>(105 * smoothStep(0.2, 0.8, density));
            // Blue runs 6 ahead for a cool tint and needs the cap: grey 250 would make 256, more
            // than a channel holds.
            cl[x] = qPremultiply(qRgba(grey, grey, std::min(255, grey + 6), alpha));
            const double r = rainField.valueAt(gx, gy);
            // Traces up to 0.01 stay transparent. The rest are capped at 1 to stay inside the
            // table: 0.5 x 255 = 127.5 rounds to entry 128.
            if (r > 0.01)
                rl[x] = rainPixels[static_cast<size_t>(std::lround(std::min(r, 1.0) * 255))];
        }
    }
    // Smooth scaling hides the doubled pixels. Rain is drawn second so that it shows on top of its
    // cloud.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, kMapWidth, kMapHeight), clouds);
    painter.drawImage(QRectF(0, 0, kMapWidth, kMapHeight), rain);
    drawBorder(painter, QColor(235, 205, 70, 150), 1.2); // seen through the clouds
    drawNeighbourNames(painter, QColor(170, 180, 170));
    drawTowns(painter, {}, QColor(255, 240, 150), QColor(20, 25, 20, 200));
    drawTitle(painter, QStringLiteral("Felhőkép"),
        QStringLiteral("Felhőzet és csapadék · ") + hungarianTimestamp(model.moment()));

    drawLegendBox(painter, QStringLiteral("Felhőzet        Csapadék"));
    const QRectF cloudBar(kLegendBox.left() + 12, kLegendBox.top() + 24, 90, 14);
    // Starts from the green that fills the country above, so the clear end of the scale matches
    // bare ground.
    drawBar(painter, cloudBar,
        [](double t) { return blend(QColor(58, 80, 54), QColor(250, 250, 252), t); });
    const QRectF rainBar(kLegendBox.left() + 120, kLegendBox.top() + 24, 100, 14);
    drawBar(painter, rainBar, [](double t) { return rainColor(t); });
    painter.setFont(mapFont(10));
    painter.setPen(QColor(30, 30, 30));
    const qreal labelY = cloudBar.bottom() + 14;
    painter.drawText(QPointF(cloudBar.left(), labelY), QStringLiteral("derült"));
    painter.drawText(QPointF(cloudBar.right() - 34, labelY), QStringLiteral("borult"));
    painter.drawText(QPointF(rainBar.left(), labelY), QStringLiteral("gyenge"));
    painter.drawText(QPointF(rainBar.right() - 24, labelY), QStringLiteral("erős"));
    return image;
}

QColor pressureTint(double p)
{
    // The scale runs from 996 to 1030 around a neutral 1013: 1004.5 gives -0.5, halfway to the
    // blue. Negative values are flipped because blend() needs a share from 0 to 1.
    const double t = std::clamp((p - 1013) / 17, -1.0, 1.0);
    return t < 0 ? blend(QColor(240, 240, 232), QColor(196, 212, 246), -t)
                 : blend(QColor(240, 240, 232), QColor(250, 224, 186), t);
}

void drawArrow(QPainter &painter, QPointF from, QPointF vector, const QColor &color)
{
    const QPointF to = from + vector;
    const double length = std::hypot(vector.x(), vector.y());
    // Calm air arrives as a zero vector; leaving here avoids dividing by its length.
    if (length < 1)
        return;
    const QPointF unit = vector / length, side(-unit.y(), unit.x());
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    // The shaft ends 4 pixels short, inside the 8-pixel head, so its round cap does not blunt the
    // tip.
    painter.drawLine(from, to - unit * 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(QPolygonF { to, to - unit * 8 + side * 4, to - unit * 8 - side * 4 });
}

QColor windColor(double speed)
{
    // A limit belongs to the class above it: exactly 15 is amber, exactly 35 is red.
    if (speed < 15)
        return QColor(30, 110, 60);
    if (speed < 35)
        return QColor(190, 120, 0);
    return QColor(200, 35, 30);
}

QPointF arrowVector(QPointF wind)
{
    const double speed = std::hypot(wind.x(), wind.y());
    if (speed < 1e-9)
        return QPointF();
    // Even a light wind gets a visible 10 pixels, and the length stops at 48: 30 km/h gives 28,
    // and the cap holds from about 63 km/h.
    const double length = std::min(48.0, 10 + speed * 0.6);
    return wind / speed * length;
}

// A label where the isobar crosses the open middle of the map, as far as
// it can be from the labels already placed and from the towns.
void drawIsobarLabel(
    QPainter &painter, const QList<QLineF> &lines, double level, QList<QPointF> *placed)
{
    const QRectF open(60, 90, 720, 440);
    QPointF best;
    double bestScore = -1;
    // Trying every second piece halves the distance tests; a line of one piece is still tried.
    for (qsizetype i = 0; i < lines.size(); i += 2) {
        const QPointF m = lines[i].center();
        if (!open.contains(m))
            continue;
        // The score is the smallest weighted distance, capped at 150. By the weights, other labels
        // stop mattering at 150 pixels, towns at 75 and neighbours' names at 100. A label 100
        // pixels away and a town dot 40 away give min(100, 80) = 80.
        double score = 150;
        for (const QPointF &p : *placed)
            score = std::min(score, QLineF(p, m).length());
        for (const Town &t : towns()) {
            if (!t.drawn)
                continue;
            // The dot and the middle of its name.
            const QPointF dot = gridPoint(t.longitude, t.latitude);
            const double side
                = t.side == LabelSide::Left ? -40 : (t.side == LabelSide::Right ? 40 : 0);
            score = std::min(score, 2 * QLineF(dot, m).length());
            score = std::min(score, 2 * QLineF(dot + QPointF(side, 0), m).length());
        }
        // The stored point is where the name's text starts, so the offset moves the test point
        // into the name.
        for (const Neighbour &n : neighbours())
            score = std::min(score, 1.5 * QLineF(QPointF(n.x + 35, n.y - 4), m).length());
        if (score > bestScore) {
            bestScore = score;
            best = m;
        }
    }
    // Distances are not negative, so -1 means no tried piece had its middle in the open area, and
    // the isobar stays unlabelled.
    if (bestScore < 0)
        return;
    placed->append(best);
    painter.setFont(mapFont(11, true));
    const QString text = QString::number(level, 'f', 0);
    const QRectF box = QFontMetricsF(painter.font()).boundingRect(text).adjusted(-3, -1, 3, 1);
    // The text's bounding box is relative to its baseline, so it is shifted by the gap between its
    // centre and the chosen point.
    const QRectF at = box.translated(best - box.center());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 215));
    painter.drawRoundedRect(at, 3, 3);
    painter.setPen(QColor(25, 50, 130));
    painter.drawText(at, Qt::AlignCenter, text);
}

QImage windMap(const WeatherModel &model)
{
    const SampledField pressure
        = sampleField(6, [&](double x, double y) { return model.pressureAt(x, y); });
    // The tint is as smooth as the pressure: drawn small, then stretched.
    QImage tint(pressure.columns, pressure.rows, QImage::Format_RGB32);
    for (int r = 0; r < pressure.rows; ++r) {
        for (int c = 0; c < pressure.columns; ++c)
            tint.setPixel(c, r, pressureTint(pressure.at(c, r)).rgb());
    }
    QImage image(kMapWidth, kMapHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double s = pressure.step;
    // Each tint pixel becomes a 6-pixel square centred on its sample: column 10 covers 57 to 63,
    // around x = 60. The whole spans -3 to 843 and -3 to 615, and so covers the image, which has
    // not been filled before.
    painter.drawImage(QRectF(-s / 2, -s / 2, pressure.columns * s, pressure.rows * s), tint);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(hungaryPath(), QColor(255, 255, 255, 90));
    drawNeighbourNames(painter, QColor(150, 150, 160));
    drawWaters(painter, QColor(140, 185, 230), QColor(110, 160, 220));
    drawBorder(painter, QColor(70, 70, 80), 1.6);

    const double low
        = std::floor(*std::min_element(pressure.values.begin(), pressure.values.end()) / 2) * 2;
    const double high = *std::max_element(pressure.values.begin(), pressure.values.end());
    QList<QList<QLineF>> isobars;
    for (double level = low; level <= high; level += 2) {
        // Appended even when no piece is found, because the label loop works out the level from
        // the index: entry i belongs to low + 2 * i.
        isobars.append(contour(pressure, level));
        const bool major = std::fmod(level, 10) == 0;
        painter.setPen(QPen(QColor(30, 60, 150, 200), major ? 2.2 : 1.3));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(linesPath(isobars.back()));
    }

    for (const PressureCentre &c : model.centres()) {
        const QPointF p = c.position;
        // A fixed allowance for the title box, whose real width follows its text. Centres under
        // it, near an edge or by the legend get no letter.
        const QRectF title(0, 0, 320, 80);
        if (p.x() < 20 || p.y() < 25 || p.x() > 820 || p.y() > 590 || title.contains(p)
            || kLegendBox.adjusted(-20, -20, 0, 0).contains(p))
            continue;
        painter.setFont(mapFont(30, true));
        drawHaloText(painter, p + QPointF(-11, 11),
            c.high ? QStringLiteral("M") : QStringLiteral("A"),
            c.high ? QColor(190, 30, 30) : QColor(30, 60, 190), QColor(255, 255, 255, 230));
    }

    // Rows start at 110, below the title box that ends at 68. The spacing of 58 exceeds the
    // longest arrow, 48, so arrows pointing along one row stay 10 pixels apart.
    for (int y = 110; y < kMapHeight - 20; y += 58) {
        for (int x = 30; x < kMapWidth - 20; x += 58) {
            // Widened only to the left and upwards: columns end at 784 and rows at 574, so no
            // arrow is centred past the box's right or lower edge.
            if (kLegendBox.adjusted(-30, -30, 0, 0).contains(x, y))
                continue;
            const QPointF wind = model.windAt(x, y);
            const QPointF v = arrowVector(wind);
            // Starting half a vector back puts the arrow's middle, not its tail, on the grid
            // point.
            drawArrow(painter, QPointF(x, y) - v / 2, v, windColor(std::hypot(wind.x(), wind.y())));
        }
    }
    QList<QPointF> placed;
    // Runs after the arrows so that the labels lie on top, and shares one list so that each label
    // keeps away from the earlier ones.
    for (qsizetype i = 0; i < isobars.size(); ++i)
        drawIsobarLabel(painter, isobars[i], low + 2 * i, &placed);
    drawTowns(painter, {}, QColor(30, 30, 40), QColor(255, 255, 255, 220));
    drawTitle(painter, QStringLiteral("Szél és légnyomás"),
        QStringLiteral("Izobárok 2 hPa-onként · ") + hungarianTimestamp(model.moment()));

    drawLegendBox(painter, QStringLiteral("Szélsebesség (km/h)"));
    painter.setFont(mapFont(10));
    // One speed from each colour class, drawn by the same functions as the map so the legend
    // matches it. Lengths of 16, 28 and 46 move x from 614 to 652, 702 and 770, where the letters'
    // key begins.
    const std::array speeds { 10.0, 30.0, 60.0 };
    qreal x = kLegendBox.left() + 14;
    for (double s : speeds) {
        const QPointF v = arrowVector(QPointF(s, 0));
        drawArrow(painter, QPointF(x, kLegendBox.top() + 34), v, windColor(s));
        painter.setPen(QColor(30, 30, 30));
        painter.drawText(QPointF(x, kLegendBox.top() + 54), QString::number(s, 'f', 0));
        x += v.x() + 22;
    }
    painter.setPen(QColor(30, 30, 30));
    painter.drawText(QPointF(x + 4, kLegendBox.top() + 38), QStringLiteral("M  magas"));
    painter.drawText(QPointF(x + 4, kLegendBox.top() + 54), QStringLiteral("A  alacsony"));
    return image;
}

} // namespace

QImage renderMap(MapKind kind, const WeatherModel &model)
{
    switch (kind) {
    case MapKind::Hoterkep:
        return heatMap(model);
    case MapKind::Lumora:
        return cloudPicture(model);
    case MapKind::Szelterkep:
        return windMap(model);
    }
    // Reached only for a value outside the three cases; encodeJpeg() turns this null image into an
    // empty array.
    return {};
}

QByteArray encodeJpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // save() needs a device open for writing; what it writes lands directly in bytes. The 88 is
    // the JPEG quality on a scale to 100.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 88);
    return bytes;
}

} // namespace lumora::demo
