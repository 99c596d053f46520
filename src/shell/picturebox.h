#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace lumora {

// A picture control that fills its parent and stretches its picture to its
// own width and height without keeping the proportions. While empty it draws
// nothing, so whatever lies behind it (the loading label) shows through.
class PictureBox : public QWidget
{
    Q_OBJECT

public:
    explicit PictureBox(QWidget *parent = nullptr);

    void setPicture(const QImage &picture);
    QImage picture() const { return m_picture; }
    bool isEmpty() const { return m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QImage m_picture;
    QPixmap m_scaled; // the picture at the control's present size
};

} // namespace lumora
