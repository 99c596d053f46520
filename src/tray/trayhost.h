#pragma once

// Is there a notification area to put icons in? Asked without Qt's own
// tray code, which settles on StatusNotifierItem or XEmbed the first time it
// is asked and never asks again.

#include <QObject>

#include <functional>

class QWidget;

namespace lumora {

// A StatusNotifierItem host has registered with the session's watcher.
bool statusNotifierHostPresent();
// An XEmbed system tray owns the screen's tray selection (X11 only).
bool xembedTrayPresent();
// Makes the window's next map a normal one. Qt marks a window it minimised
// as "start iconic" and leaves the mark when the window is hidden and the
// window manager resets its state; shown again it would come up iconified.
void clearIconicStartHint(QWidget *window);
// Polls both until one answers or the time is up; true when one did.
bool waitForTrayHost(int milliseconds);
// Whether either kind of tray is there now.
bool trayHostPresent();

// Runs each action once a tray host is there, in the order they were
// asked for: at once when one is there already, else when one appears
// (a panel that starts after the program). Polls once a second while an
// action waits; an action whose context object is gone is dropped.
void whenTrayHostPresent(QObject *context, std::function<void()> action);

} // namespace lumora
