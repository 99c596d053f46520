#include "resources/pictures.h"

#include <QPainter>
#include <QSvgRenderer>

namespace lumora {

QString programIconPath()
{
    return QStringLiteral(":/lumora/icons/lumora.svg");
}

QString refreshPicturePath()
{
    return QStringLiteral(":/lumora/toolbar/refresh.svg");
}

QString exitPicturePath()
{
    return QStringLiteral(":/lumora/toolbar/exit.svg");
}

QString aboutBannerPicturePath()
{
    return QStringLiteral(":/lumora/about/banner.svg");
}

QString aboutMapsPicturePath()
{
    return QStringLiteral(":/lumora/about/maps.svg");
}

QString conditionPicturePath(int index)
{
    if (index == 20)
        return QStringLiteral(":/lumora/conditions/busy.svg");
    if (index < 0 || index > 19)
        return QStringLiteral(":/lumora/conditions/unknown.svg");
    return QStringLiteral(":/lumora/conditions/%1.svg").arg(index, 2, 10, QLatin1Char('0'));
}

QList<int> trayIconSizes()
{
    return { 16, 22, 24, 32, 48, 64 };
}

QImage renderPicture(const QString &path, QSize size)
{
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}

QIcon iconFromPicture(const QString &path, const QList<int> &sizes)
{
    QIcon icon;
    for (int size : sizes) {
        const QImage image = renderPicture(path, QSize(size, size));
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QIcon programIcon()
{
    return iconFromPicture(programIconPath(), { 16, 22, 24, 32, 48, 64, 128, 256 });
}

QIcon refreshIcon()
{
    return iconFromPicture(refreshPicturePath(), { 16, 22, 24, 32 });
}

QIcon exitIcon()
{
    return iconFromPicture(exitPicturePath(), { 16, 22, 24, 32 });
}

static QPixmap renderBanner(const QString &path, QSize size, qreal devicePixelRatio)
{
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QImage image = renderPicture(path, (QSizeF(size) * ratio).toSize());
    image.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(image);
}

QPixmap aboutBannerPicture(qreal devicePixelRatio)
{
    return renderBanner(aboutBannerPicturePath(), QSize(300, 75), devicePixelRatio);
}

QPixmap aboutMapsPicture(qreal devicePixelRatio)
{
    return renderBanner(aboutMapsPicturePath(), QSize(468, 60), devicePixelRatio);
}

} // namespace lumora
