#pragma once

// Driving the real program on an X display as a user and a session do: its
// windows as the screen shows them (main window, boxes, tray icons), the
// tray icons clicked and their menu chosen by keyboard, boxes closed by
// their close box, and an X display of a test's own whose tray host comes
// late. Tools: xdotool, xprop, xwininfo, wmctrl, Xvfb, trayer.
//
// A display of "" is the test's own ($DISPLAY).

#include "support/privatedisplay.h"
#include "support/programwindows.h"

#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace lumora::test {

// An X display of the test's own, with no tray host until one is started:
// a session whose panel comes after the program.
class LateTrayDisplay
{
public:
    LateTrayDisplay();
    ~LateTrayDisplay();
    LateTrayDisplay(const LateTrayDisplay &) = delete;
    LateTrayDisplay &operator=(const LateTrayDisplay &) = delete;

    // ":N", empty when the server did not start.
    QString name() const { return m_server.name(); }
    qint64 serverPid() const { return m_server.serverPid(); }
    void startTray();

private:
    PrivateDisplay m_server;
    QProcess m_tray;
};

// The standard output of an X tool run on the display.
QByteArray x11Tool(const QString &display, const QString &tool, const QStringList &arguments);
// xdotool's output, a line an entry.
QStringList xdotool(const QString &display, const QStringList &arguments);

// The viewable windows of the process: its main window, its boxes and its
// tray icons (programwindows.h).
QList<QPair<QString, WindowKind>> visibleWindowKinds(qint64 pid, const QString &display);

// Polls with the real clock (each look at the screen takes a while).
bool waitFor(const std::function<bool()> &condition, int milliseconds);

struct Windows
{
    int main = 0;
    int boxes = 0;
};

Windows visibleWindows(qint64 pid, const QString &display = QString());
// The icons of the process in the tray of the test's own display.
QStringList trayIcons(qint64 pid);
QString mainWindow(qint64 pid, const QString &display = QString());

// Closes the boxes only, as their close box does (an OK, or a No).
void closeBoxes(qint64 pid, const QString &display);

// Clicks a tray icon (on the test's own display) with a mouse button.
void clickTray(const QString &icon, int button, int times = 1);

// The windows of the process on the screen, its popup menu among them.
qsizetype shownWindows(qint64 pid);

// Right click on the icon, and once the popup is up, the keyboard on the
// menu item that many places from the end (1: "Kilépés", 3: "Frissítés");
// Return chooses it. False when no popup came.
bool openTrayMenuAt(qint64 pid, const QString &icon, int fromEnd);

void pressReturn();

// An xdotool command (keys, typing) sent to the window, activated first so
// that it has the focus.
void keysToWindow(
    const QString &window, const QStringList &arguments, const QString &display = QString());

// From the keyboard, in the program's window: the settings tab (backwards
// from the first tab, past the last, so the archive's browser is never made
// and never takes the focus), its city list, the longitude and the latitude
// typed as given, then "Alkalmaz" (Alt+A).
void typeCoordinatesAndApply(
    const QString &window, const QString &longitude, const QString &latitude);

} // namespace lumora::test
