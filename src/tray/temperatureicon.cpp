#include "tray/temperatureicon.h"

#include "resources/pictures.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QTransform>

#include <algorithm>

namespace lumora {

namespace {

constexpr QRgb kAqua = qRgb(0, 255, 255);

} // namespace

QColor temperatureTextColour()
{
    QColor colour = QGuiApplication::palette().color(QPalette::WindowText);
    // Text in the key colour itself would vanish with the background.
    if (colour.rgb() == kAqua)
        colour = Qt::black;
    return colour;
}

namespace {

// A colour that stands out against the text colour: white around dark
// text, black around light text.
QColor outlineColour(const QColor &text)
{
    return text.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(Qt::black);
}

// The classic 16 px bitmap: 8 points at 96 dpi is an 11 px em. The panel
// behind it may have the text's own colour (dark text on a dark panel), so
// every text pixel gets an outline of plain pixels in the opposite colour:
// one of the two always stands out from the panel.
QImage renderSmall(const QString &text, int size, const QColor &colour)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(kAqua);

    QFont font;
    font.setFamilies({ QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
        QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif") });
    font.setPixelSize(11);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);

    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(colour);
    // Whatever does not fit runs off the right edge and is lost.
    painter.drawText(QRect(0, 1, size * 4, size), Qt::AlignLeft | Qt::AlignTop, text);
    painter.end();

    // The aqua becomes the transparent mask; the text keeps its colour.
    const auto isText = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < size && y < size
            && (image.pixel(x, y) & 0x00ffffff) != (kAqua & 0x00ffffff);
    };
    QImage result(size, size, QImage::Format_ARGB32);
    result.fill(Qt::transparent);
    const QRgb outline = outlineColour(colour).rgb();
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            if (isText(x, y)) {
                result.setPixel(x, y, image.pixel(x, y) | 0xff000000);
                continue;
            }
            // All eight neighbours: on a panel of the text's colour the
            // outline closes around each stroke, and the number reads as if
            // on a label of the outline's colour.
            bool touches = false;
            for (int dy = -1; dy <= 1 && !touches; ++dy)
                for (int dx = -1; dx <= 1 && !touches; ++dx)
                    touches = isText(x + dx, y + dy);
            if (touches)
                result.setPixel(x, y, outline);
        }
    }
    return result;
}

// Larger sizes: the whole text, as large as the square allows.
QImage renderLarge(const QString &text, int size, const QColor &colour)
{
    QFont font;
    font.setFamilies({ QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arimo"),
        QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans Condensed"),
        QStringLiteral("Sans Serif") });
    font.setBold(true);
    font.setPixelSize(100);
    QPainterPath outline;
    outline.addText(0, 0, font, text);
    const QRectF bounds = outline.boundingRect();
    // Digits keep one height whatever the number: "7°" is drawn as large as
    // "25°", not larger; only a longer text ("-12°", "100°") gets smaller.
    QPainterPath widest;
    widest.addText(0, 0, font,
        text.startsWith(QLatin1Char('-')) ? QStringLiteral("-88°") : QStringLiteral("88°"));
    const QRectF reference = widest.boundingRect();

    // The halo and a pixel of smoothing stay inside the square; the text is
    // not stretched taller than four fifths of it.
    const qreal haloWidth = qMax(2.0, size / 14.0);
    const qreal room = size - haloWidth - 2;
    const qreal scale = std::min(
        { room / bounds.width(), room / reference.width(), room * 0.8 / bounds.height() });
    QTransform placing;
    placing.translate(size / 2.0, size / 2.0);
    placing.scale(scale, scale);
    placing.translate(-bounds.center().x(), -bounds.center().y());
    const QPainterPath path = placing.map(outline);

    const QColor fill = colour;
    QColor halo = outlineColour(fill);
    halo.setAlphaF(0.9);

    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(halo, haloWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(path);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

QString temperatureIconText(qint32 temperature)
{
    if (temperature == kTemperatureNeverFetched)
        return QStringLiteral("?°");
    return QString::number(temperature) + QStringLiteral("°");
}

namespace {

QImage renderAt(qint32 temperature, int size, const QColor &colour)
{
    if (size <= 0)
        return {};
    const QString text = temperatureIconText(temperature);
    return size <= 16 ? renderSmall(text, size, colour) : renderLarge(text, size, colour);
}

} // namespace

QImage renderTemperatureBitmap(qint32 temperature, int size)
{
    return renderAt(temperature, size, temperatureTextColour());
}

QList<QImage> renderTemperatureImages(qint32 temperature, const QColor &text)
{
    QList<QImage> images;
    for (int size : trayIconSizes())
        images.append(renderAt(temperature, size, text));
    return images;
}

QIcon temperatureIconFromImages(const QList<QImage> &images)
{
    QIcon icon;
    for (const QImage &image : images)
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

QIcon renderTemperatureIcon(qint32 temperature)
{
    return temperatureIconFromImages(renderTemperatureImages(temperature, temperatureTextColour()));
}

} // namespace lumora
