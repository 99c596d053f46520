#pragma once

// The program's windows on an X display, in one query and with one meaning
// of each kind, for every test that looks at them:
//   Main      a window with the program's title, a normal one
//   Box       a window with the program's title that is a dialog
//             (_NET_WM_WINDOW_TYPE_DIALOG): a message box, the update
//             question, the greeting of a first start
//   TrayIcon  a window the tray holds (Qt's override kind), with or without
//             the title: an icon has none until the tray has asked for one
// Menus, tooltips and Qt's own hidden helper windows are none of these.
// scripts/run.sh and bench/soak/run.sh, in shell, mean the same.

#include <QList>
#include <QString>

namespace lumora::test {

// The program's title as its windows carry it: its name and the build's
// version (project() in the top CMakeLists.txt), so a new version needs no
// test changed.
extern const QString kWindowTitle;

enum class WindowKind { Main, Box, TrayIcon };

struct ProgramWindow
{
    QString id; // the X window, in decimal as xdotool and wmctrl -i take it
    WindowKind kind;
    bool viewable; // mapped, and every window it sits in too
};

// The windows of process pid (by _NET_WM_PID) on the display ("" for the
// test's own $DISPLAY). Empty when the display cannot be opened.
QList<ProgramWindow> programWindowList(qint64 pid, const QString &display = QString());

// The ids of the windows of one kind, viewable ones only when asked.
QStringList windowsOfKind(
    qint64 pid, WindowKind kind, bool onlyViewable, const QString &display = QString());
// The ids of the windows with the program's title: the main window and the
// boxes, viewable ones only when asked.
QStringList titledWindows(qint64 pid, bool onlyViewable, const QString &display = QString());

} // namespace lumora::test
