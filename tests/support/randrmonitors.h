#pragma once

// RandR 1.5 monitors on an X display, as a desktop with several screens side
// by side has them: Qt then sees one screen per monitor, and the program's
// wallpaper fills each. `xrandr --setmonitor` has no effect on Debian 12's
// Xvfb, so the request goes out here. The display's server must run with
// -noreset, or it forgets the monitors when its last client leaves; set them
// before the program starts.

#include <QList>
#include <QRect>
#include <QString>

namespace lumora::test {

// Replaces the display's monitors with these, the first the primary one
// holding the screen's one output (so no monitor spans the others). An
// empty result on success, else why not.
QString setRandrMonitors(const QString &display, const QList<QRect> &monitors);

// The monitors the display has now.
QList<QRect> randrMonitors(const QString &display);

} // namespace lumora::test
