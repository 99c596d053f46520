/*
 * Finds out whether the session has a place for tray icons, and undoes a minimised-start hint on a
 * window. waitForTrayHost polls two probes, the StatusNotifier host over the session bus and the
 * XEMBED tray over X11, until one succeeds or the time is up. Each probe answers false where its
 * bus or display is absent.
 */
#include "desktop/trayhost.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace lumora {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

} // namespace

bool statusNotifierHostPresent()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (!bus.interface()->isServiceRegistered(kWatcherService).value())
        return false;
    // A watcher alone is not a panel: Qt wants a host registered with it.
    QDBusMessage get
        = QDBusMessage::createMethodCall(kWatcherService, QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    // Blocks the caller for up to a second if the watcher does not answer.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

bool xembedTrayPresent()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    // Screen 0 gives _NET_SYSTEM_TRAY_S0; a running tray owns that selection.
    const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
    const Atom atom = XInternAtom(display, selection.constData(), False);
    return XGetSelectionOwner(display, atom) != None;
}

void clearIconicStartHint(QWidget *window)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    // internalWinId() is 0 until the native window exists and, unlike winId(), does not create
    // one.
    if (!display || !window || !window->internalWinId())
        return;
    const Window id = Window(window->internalWinId());
    XWMHints *hints = XGetWMHints(display, id);
    if (!hints)
        return;
    if ((hints->flags & StateHint) && hints->initial_state == IconicState) {
        hints->initial_state = NormalState;
        XSetWMHints(display, id, hints);
        XFlush(display);
    }
    XFree(hints);
}

// Probes before testing the deadline, so even 0 milliseconds gets one try; with 250 and quick
// probes the tries fall near 0, 100, 200 and 250. A slow bus call can overrun the limit. Events
// are delivered between tries, so the caller's own slots may run before this returns.
bool waitForTrayHost(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    for (;;) {
        if (statusNotifierHostPresent() || xembedTrayPresent())
            return true;
        if (deadline.hasExpired())
            return false;
        // Keep the event loop turning while the panel starts.
        QEventLoop loop;
        QTimer::singleShot(qMin<qint64>(100, deadline.remainingTime()), &loop, &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace lumora
