#pragma once

#include <QByteArray>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <functional>

namespace lumora {

// A picture control that fills its parent and stretches its picture to its
// own width and height without keeping the proportions. While empty it draws
// nothing, so whatever lies behind it (the loading label) shows through.
//
// It keeps the map as the JPEG it came in (a tenth of its pixels' size) and
// the picture stretched to its size only while it is being painted: a few
// seconds after the last paint the window's own backing store is all that
// holds its pixels (the window manager's exposes are drawn from there), and
// a hidden tab holds none.
class PictureBox : public QWidget
{
    Q_OBJECT

public:
    explicit PictureBox(QWidget *parent = nullptr);

    // Decodes the JPEG file, and stretches it to the control's size when the
    // control shows, on the worker thread, and returns at once; the picture
    // changes only once the whole file has decoded, when the result comes
    // back to the window's thread (waitForWorker waits for it). When it does
    // not decode (Failure) or anything else goes wrong, the picture stays and
    // `failed` learns why.
    void startLoadingJpegFile(
        const QString &path, std::function<void(std::exception_ptr)> failed = {});
    // The same, waiting in an event loop until the picture has changed;
    // throws what went wrong (the previous picture stays).
    void loadJpegFile(const QString &path);
    // The whole picture (a null image while empty).
    QImage picture() const;
    bool isEmpty() const { return m_jpeg.isEmpty(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QByteArray m_jpeg;
    QImage m_scaled; // the picture at the control's present size, in the screen's pixels
    QImage m_decoded; // kept for a moment after a paint, for the next resize
    QTimer m_forgetDecoded;
    QTimer m_forgetScaled;
};

} // namespace lumora
