#include "shell/picturebox.h"

#include "base/failure.h"
#include "base/offthread.h"
#include "instrument/refreshsteps.h"
#include "pictures/jpegimage.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFutureWatcher>
#include <QPainter>
#include <QPalette>
#include <QPromise>

#include <exception>
#include <memory>

namespace lumora {

namespace {

// Rows straight into the picture's own memory: no second copy of the map.
QImage decodeJpegPicture(QByteArrayView jpeg)
{
    QImage image;
    decodeJpegRows(jpeg, ChannelOrder::Rgb32,
        { [&](int width, int height) {
             image = QImage(width, height, QImage::Format_RGB32);
             if (image.isNull())
                 throw Failure(
                     QStringLiteral("Out of memory for a %1 x %2 picture").arg(width).arg(height));
         },
            [&](int y) { return image.scanLine(y); } });
    return image;
}

// From RGB32 to RGB32: Qt's fast path, and what draws onto the window without
// a conversion at every paint.
QImage stretched(const QImage &picture, QSize size)
{
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The control's size in the screen's own pixels: at 150 % a map stretched to
// the logical size would be scaled once more, without smoothing, when drawn.
QSize devicePixels(const QWidget &widget)
{
    return (QSizeF(widget.size()) * widget.devicePixelRatioF()).toSize();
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
        palette.setBrush(
            QPalette::Inactive, colourRole, palette.brush(QPalette::Active, colourRole));
    }
    setPalette(palette);
}

namespace {

// What the worker makes of a map file: the file's bytes once they have
// decoded whole, the picture stretched for a shown control, or what failed.
struct Loaded
{
    QByteArray jpeg;
    QImage scaled;
    std::exception_ptr failure;
};

} // namespace

void PictureBox::startLoadingJpegFile(
    const QString &path, std::function<void(std::exception_ptr)> failed)
{
    // A map on a tab not shown is stretched when the tab is first painted.
    const QSize size = isVisible() ? devicePixels(*this) : QSize();
    // The promise outlives the control (the worker may finish after it has
    // gone); the watcher, a child of the control, is disconnected from it
    // safely when the control goes.
    auto promise = std::make_shared<QPromise<Loaded>>();
    auto *watcher = new QFutureWatcher<Loaded>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, failed] {
        watcher->deleteLater();
        const Loaded loaded = watcher->result();
        if (loaded.failure) {
            if (failed)
                failed(loaded.failure);
            return;
        }
        m_jpeg = loaded.jpeg;
        m_decoded = QImage();
        // The control may have changed its size meanwhile.
        m_scaled = loaded.scaled.size() == devicePixels(*this) ? loaded.scaled : QImage();
        m_forgetScaled.start();
        update();
    });
    watcher->setFuture(promise->future());
    promise->start();
    handOffThread([promise, path, size] {
        Loaded result;
        try {
            result.jpeg = readJpegFileBytes(path);
            // Decoded whole even when it is not shown: a broken file changes
            // nothing. A hidden map keeps no picture, so none is made.
            if (size.isEmpty())
                checkJpeg(result.jpeg);
            else
                result.scaled = stretched(decodeJpegPicture(result.jpeg), size);
        } catch (...) {
            result = Loaded { {}, {}, std::current_exception() };
        }
        promise->addResult(std::move(result));
        promise->finish();
    });
}

void PictureBox::loadJpegFile(const QString &path)
{
    std::exception_ptr failure;
    startLoadingJpegFile(path, [&failure](std::exception_ptr what) { failure = what; });
    {
        const RefreshStepScope step(RefreshStep::Decoding);
        waitForWorker();
    }
    if (failure)
        std::rethrow_exception(failure);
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
    const QSize pixels = devicePixels(*this);
    if (m_scaled.size() != pixels) {
        const RefreshStepScope step(RefreshStep::Scaling);
        try {
            if (m_decoded.isNull())
                m_decoded = decodeJpegPicture(m_jpeg);
        } catch (const Failure &) {
            return; // decoded whole once already: only memory can run out
        }
        m_scaled = stretched(m_decoded, pixels);
        m_forgetDecoded.start();
    }
    QPainter painter(this);
    // The whole stretched map onto the control: one of its pixels to one of
    // the screen's.
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size())), m_scaled);
    m_forgetScaled.start();
}

} // namespace lumora
