#pragma once

// Small helpers the refresh tests share: driving the window's handlers as
// the program does, choosing a place on the settings tab, reading a picture.

#include "../shell/formharness.h"

#include "base/conversions.h"
#include "locations/projection.h"
#include "refresh/localreadings.h"
#include "settings/settingstab.h"
#include "shell/picturebox.h"
#include "tray/trayicon.h"
#include "tray/weathericons.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <cmath>

namespace lumora::test {

// Handlers run through the window's guard, as the timers and buttons do, so
// an escaping failure reaches the recorded error box.
inline void press(TForm1 &form)
{
    form.guard([&] { form.ToolButton1Click(); });
}
inline void startupRefresh(TForm1 &form)
{
    form.guard([&] { form.Timer3Timer(); });
}
inline void scheduleTick(TForm1 &form)
{
    form.guard([&] { form.Timer1Timer(); });
}
// What Timer2 does 20 s after a refresh.
inline void gateTimerFires(TForm1 &form)
{
    form.guard([&] { form.Timer2Timer(); });
}

// Degrees (in the user's number format) that the projection puts on the
// given pixel column or row: the two fits are no inverses of each other, so
// the nearest four-decimal value within a degree of the inverse is searched.
inline QString degreesFor(qint32 pixel, bool column)
{
    const double start = column ? PixelXToLongitude(pixel) : PixelYToLatitude(pixel);
    for (int step = 0; step <= 10000; ++step) {
        for (int sign : { 1, -1 }) {
            const double value = std::round(start * 10000 + sign * step) / 10000;
            if ((column ? LongitudeToPixelX(value) : LatitudeToPixelY(value)) == pixel)
                return realToText(value);
        }
    }
    return QString();
}

// Selects "Egyéb..." and types degrees that map onto pixel (x, y).
inline bool chooseCoordinates(TForm1 &form, qint32 x, qint32 y)
{
    const QString longitude = degreesFor(x, true);
    const QString latitude = degreesFor(y, false);
    if (longitude.isEmpty() || latitude.isEmpty())
        return false;
    QComboBox *list = form.settingsTab()->ComboBox2();
    list->setCurrentIndex(list->count() - 1);
    form.ComboBox2Change();
    form.settingsTab()->EditHossz()->setText(longitude);
    form.settingsTab()->EditSzel()->setText(latitude);
    return LongitudeToPixelX(readReal(QStringView(longitude))) == x
        && LatitudeToPixelY(readReal(QStringView(latitude))) == y;
}

// Selects the city whose list entry reads `name`, as the user would.
inline bool chooseCity(TForm1 &form, const QString &name)
{
    QComboBox *list = form.settingsTab()->ComboBox2();
    const int index = list->findText(name);
    if (index < 0)
        return false;
    list->setCurrentIndex(index);
    form.ComboBox2Change();
    return true;
}

inline QRgb centreOf(const PictureBox *picture)
{
    const QImage image = picture->picture();
    return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2);
}

// Whether a decoded pixel is close to the colour the peer encoded.
inline bool near(QRgb pixel, const QColor &colour)
{
    return std::abs(qRed(pixel) - colour.red()) < 16
        && std::abs(qGreen(pixel) - colour.green()) < 16
        && std::abs(qBlue(pixel) - colour.blue()) < 16;
}

inline QStringList loadingLabels(const TForm1 &form)
{
    return { form.Label6->text(), form.Label7->text(), form.Label11->text() };
}

// The map requests among a list of targets, as 0, 1, 2 for the kinds.
inline QString mapsAmong(const QByteArrayList &targets)
{
    QString kinds;
    for (const QByteArray &target : targets) {
        if (target == "/kep.php?kep=hoterkep")
            kinds += u'0';
        else if (target == "/kep.php?kep=felhokep")
            kinds += u'1';
        else if (target == "/kep.php?kep=legnyomasterkep")
            kinds += u'2';
    }
    return kinds;
}

} // namespace lumora::test
