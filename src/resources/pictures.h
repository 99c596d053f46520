#pragma once

// The program's own pictures, kept as SVG in the resources (":/lumora/...")
// and rendered here at the sizes each user needs.

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace lumora {

// Resource paths.
QString programIconPath();
QString refreshPicturePath();
QString exitPicturePath();
QString aboutBannerPicturePath(); // 300 x 75
QString aboutMapsPicturePath(); // 468 x 60
// Condition pictures 0..19; 20 is the busy picture and 21 the picture of a
// code the program does not know.
QString conditionPicturePath(int index);
inline constexpr int kConditionPictureCount = 22;

// The sizes a tray or panel may ask for; each icon gets a pixmap drawn for
// every one of them, so no panel has to scale a 16 px picture.
QList<int> trayIconSizes();

// Renders an SVG of the resources at exactly this size (transparent around
// the drawing); a null image when the file is missing or no SVG.
QImage renderPicture(const QString &path, QSize size);
// An icon with one pixmap per size from the SVG.
QIcon iconFromPicture(const QString &path, const QList<int> &sizes);

// Window icon and application icon (16 to 256 px).
QIcon programIcon();
// The toolbar's pictures (16 to 32 px).
QIcon refreshIcon();
QIcon exitIcon();
// The about tab's pictures at their designed sizes (in device-independent
// pixels; drawn sharper for a screen with more device pixels).
QPixmap aboutBannerPicture(qreal devicePixelRatio = 1.0);
QPixmap aboutMapsPicture(qreal devicePixelRatio = 1.0);

} // namespace lumora
