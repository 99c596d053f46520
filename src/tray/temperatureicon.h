#pragma once

// The temperature tray icon: the local temperature as a number, drawn at run
// time.

#include "refresh/localreadings.h"

#include <QIcon>
#include <QImage>
#include <QString>
#include <QtGlobal>

namespace lumora {

// The local temperature before any reading arrived.
inline constexpr qint32 kTemperatureNeverFetched = LocalReadings::kNeverFetched;

// The number and a degree sign ("-12°"); "?°" while no reading has arrived.
QString temperatureIconText(qint32 temperature);

// The picture at one size, transparent around the text.
//
// At 16 px it is the classic tray bitmap: the text drawn without smoothing
// in an 8-point sans on aqua (0, 255, 255), its top-left corner at (0, 1),
// cut off at the right edge, and the aqua made transparent; each text pixel
// gets a one-pixel outline in the opposite colour (white around dark text),
// so the number reads on a panel of the text's own colour too. A larger size
// is drawn afresh in a bold narrow face that fills the width, with a thin
// halo so it reads on light and dark panels alike.
QImage renderTemperatureBitmap(qint32 temperature, int size);

// The icon with a picture at every tray size (16, 22, 24, 32, 48, 64).
QIcon renderTemperatureIcon(qint32 temperature);

// The same in two halves, so that the drawing can leave the window's thread:
// the text colour is read from the palette on the window's thread, the
// pictures (one per tray size, smallest first) are drawn on any thread, and
// the icon is made of them on the window's thread again.
QColor temperatureTextColour();
QList<QImage> renderTemperatureImages(qint32 temperature, const QColor &text);
QIcon temperatureIconFromImages(const QList<QImage> &images);

} // namespace lumora
