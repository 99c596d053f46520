#include "resources/pictures.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <algorithm>

namespace lumora {

namespace {

// An icon of one SVG that offers a square pixmap of each of its sizes but
// draws one only when it is first asked for: of the tray's 22 pictures in
// six sizes each, a session shows a handful.
class SvgPictureEngine : public QIconEngine
{
public:
    SvgPictureEngine(const QString &path, const QList<int> &sizes)
        : m_path(path)
        , m_sizes(sizes)
    {
        std::sort(m_sizes.begin(), m_sizes.end());
    }

    QIconEngine *clone() const override { return new SvgPictureEngine(*this); }
    QString key() const override { return QStringLiteral("LumoraSvgPicture"); }
    static constexpr int kLargestScale = 4;
    bool isNull() override
    {
        if (m_sizes.isEmpty())
            return true;
        if (m_valid < 0)
            m_valid = QSvgRenderer(m_path).isValid() ? 1 : 0;
        return m_valid == 0;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int side : std::as_const(m_sizes))
            sizes.append(QSize(side, side));
        return sizes;
    }

    // As an icon of drawn pixmaps answers: square, never larger than asked
    // for. Qt asks for device pixels (a 32 px toolbar picture at 200 % is
    // asked for at 64), so the largest size counts four times over.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        if (m_sizes.isEmpty())
            return {};
        const int side
            = std::min({ size.width(), size.height(), m_sizes.constLast() * kLargestScale });
        return side > 0 ? QSize(side, side) : QSize();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const QSize actual = actualSize(size, mode, state);
        if (actual.isEmpty())
            return {};
        QPixmap drawn = m_drawn.value(actual.width());
        if (drawn.isNull()) {
            drawn = QPixmap::fromImage(renderPicture(m_path, actual));
            // Tray and toolbar sizes (at up to 200 %) are asked for again
            // and again; the large ones (the window manager's copy of the
            // program icon) once.
            if (actual.width() <= 128)
                m_drawn.insert(actual.width(), drawn);
        }
        return styled(drawn, mode);
    }

    // Disabled and selected looks come from the style, as for any icon.
    static QPixmap styled(const QPixmap &drawn, QIcon::Mode mode)
    {
        if (mode == QIcon::Normal || mode == QIcon::Active || !qobject_cast<QApplication *>(qApp))
            return drawn;
        QStyleOption option;
        option.palette = QApplication::palette();
        return QApplication::style()->generatedIconPixmap(mode, drawn, &option);
    }

    // Drawn at the device's pixels: at 200 % a 22 px tray slot gets a
    // picture of 44 pixels, not the 22 px one doubled.
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        const QPixmap picture = scaledPixmap(rect.size(), mode, state, ratio);
        const QSizeF shown = picture.deviceIndependentSize();
        const QRectF target(QPointF(), shown);
        painter->drawPixmap(target.translated(QRectF(rect).center() - target.center()), picture,
            QRectF(picture.rect()));
    }

    // The pixmap for a size in device-independent pixels on a screen of
    // this many device pixels to one: the SVG drawn afresh at the device's
    // size, not a smaller picture scaled up.
    QPixmap scaledPicture(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale)
    {
        const qreal ratio = scale > 0 ? scale : 1.0;
        const QSize logical = actualSize(size, mode, state);
        if (logical.isEmpty())
            return {};
        const int side = qRound(logical.width() * ratio);
        QPixmap drawn = m_drawn.value(side);
        if (drawn.isNull()) {
            drawn = QPixmap::fromImage(renderPicture(m_path, QSize(side, side)));
            if (side <= 128)
                m_drawn.insert(side, drawn);
        }
        drawn = styled(drawn, mode);
        drawn.setDevicePixelRatio(ratio);
        return drawn;
    }

    void virtual_hook(int id, void *data) override
    {
        if (id == QIconEngine::ScaledPixmapHook) {
            auto *argument = static_cast<QIconEngine::ScaledPixmapArgument *>(data);
            argument->pixmap
                = scaledPicture(argument->size, argument->mode, argument->state, argument->scale);
            return;
        }
        QIconEngine::virtual_hook(id, data);
    }

private:
    QString m_path;
    QList<int> m_sizes;
    QHash<int, QPixmap> m_drawn;
    int m_valid = -1; // not yet known
};

} // namespace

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
    return QIcon(new SvgPictureEngine(path, sizes));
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
