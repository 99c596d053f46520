#include "shell/picturebox.h"

#include "base/failure.h"
#include "base/offthread.h"
#include "base/refreshsteps.h"
#include "pictures/jpegimage.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFileInfo>
#include <QPainter>
#include <QPalette>
#include <QPointer>

namespace lumora {

namespace {

// A map is about 100 KiB; a file beyond this is read on the worker.
constexpr qint64 kQuickFileBytes = 1024 * 1024;

// Rows straight into the picture's own memory: no second copy of the map.
QImage decodeJpegPicture(QByteArrayView jpeg)
{
    QImage image;
    decodeJpegRows(jpeg, ChannelOrder::Rgb32,
                   {[&](int width, int height) {
                        image = QImage(width, height, QImage::Format_RGB32);
                        if (image.isNull())
                            throw Failure(QStringLiteral("Out of memory for a %1 x %2 picture")
                                              .arg(width)
                                              .arg(height));
                    },
                    [&](int y) { return image.scanLine(y); }});
    return image;
}

// From RGB32 to RGB32: Qt's fast path, and what draws onto the window without
// a conversion at every paint.
QImage stretched(const QImage &picture, QSize size)
{
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Assistive technology sees a picture, named like its map.
QAccessibleInterface *pictureAccessible(const QString &, QObject *object)
{
    if (auto *box = qobject_cast<PictureBox *>(object))
        return new QAccessibleWidget(box, QAccessible::Graphic);
    return nullptr;
}

} // namespace

PictureBox::PictureBox(QWidget *parent)
    : QWidget(parent)
{
    static const bool accessible = [] {
        QAccessible::installFactory(pictureAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A user dragging the window's edge resizes many times a second.
    m_forgetDecoded.setSingleShot(true);
    m_forgetDecoded.setInterval(1000);
    connect(&m_forgetDecoded, &QTimer::timeout, this, [this] { m_decoded = QImage(); });
    m_forgetScaled.setSingleShot(true);
    m_forgetScaled.setInterval(5000);
    connect(&m_forgetScaled, &QTimer::timeout, this, [this] { m_scaled = QImage(); });
    // The picture uses no colour of the palette: the window becoming active
    // or inactive is no reason to paint it again.
    QPalette palette = this->palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto colourRole = QPalette::ColorRole(role);
        palette.setBrush(QPalette::Inactive, colourRole, palette.brush(QPalette::Active, colourRole));
    }
    setPalette(palette);
}

void PictureBox::loadJpegFile(const QString &path)
{
    // A map on a tab not shown is stretched when the tab is first painted.
    const QSize size = isVisible() ? this->size() : QSize();
    struct Loaded
    {
        QByteArray jpeg;
        QImage scaled;
    };
    QPointer<PictureBox> self(this);
    Loaded loaded;
    {
        const RefreshStepScope step(RefreshStep::Decoding);
        // Decoded whole even when it is not shown: a broken file changes
        // nothing. A hidden map keeps no picture, so none is made; and a map's
        // check takes a millisecond, not worth a hand-over to the worker and
        // back (on a busy machine each waits for a core).
        bool checked = false;
        if (size.isEmpty() && QFileInfo(path).size() <= kQuickFileBytes) {
            loaded.jpeg = readJpegFileBytes(path);
            if (decodesQuickly(loaded.jpeg)) {
                checkJpeg(loaded.jpeg);
                checked = true;
            }
        }
        if (!checked) {
            loaded = runOffThread<Loaded>([&path, size, jpeg = loaded.jpeg] {
                Loaded result{jpeg.isEmpty() ? readJpegFileBytes(path) : jpeg, {}};
                if (size.isEmpty())
                    checkJpeg(result.jpeg);
                else
                    result.scaled = stretched(decodeJpegPicture(result.jpeg), size);
                return result;
            });
        }
    }
    if (!self)
        return;
    m_jpeg = loaded.jpeg;
    m_decoded = QImage();
    // The control may have changed its size during the wait.
    m_scaled = loaded.scaled.size() == this->size() ? loaded.scaled : QImage();
    m_forgetScaled.start();
    update();
}

QImage PictureBox::picture() const
{
    if (m_jpeg.isEmpty())
        return {};
    return m_decoded.isNull() ? decodeJpegPicture(m_jpeg) : m_decoded;
}

void PictureBox::resizeEvent(QResizeEvent *event)
{
    m_scaled = QImage();
    QWidget::resizeEvent(event);
}

void PictureBox::hideEvent(QHideEvent *event)
{
    m_scaled = QImage();
    QWidget::hideEvent(event);
}

void PictureBox::paintEvent(QPaintEvent *)
{
    if (m_jpeg.isEmpty())
        return;
    // Stretched once per size, not at every paint: a map is 840 x 612.
    if (m_scaled.size() != size()) {
        const RefreshStepScope step(RefreshStep::Scaling);
        try {
            if (m_decoded.isNull())
                m_decoded = decodeJpegPicture(m_jpeg);
        } catch (const Failure &) {
            return; // decoded whole once already: only memory can run out
        }
        m_scaled = stretched(m_decoded, size());
        m_forgetDecoded.start();
    }
    QPainter painter(this);
    painter.drawImage(0, 0, m_scaled);
    m_forgetScaled.start();
}

} // namespace lumora
