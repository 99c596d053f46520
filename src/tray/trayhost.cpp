/*
 * Decides whether a notification area exists by asking the session bus and the X server directly,
 * and runs or delays work on the answer. trayHostPresent combines the two probes and is what both
 * waiting routes ask: whenTrayHostPresent hands an action to a timer-driven queue and returns,
 * while waitForTrayHost stays in a nested event loop until a tray or the deadline comes. Apart
 * from these, clearIconicStartHint edits an X11 window's hints before it is shown again.
 */
#include "tray/trayhost.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <QWidget>

#include <utility>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace lumora {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
constexpr int kHostPollMs = 1000;
constexpr int kHostRegistrationGraceMs = 3000;

bool statusNotifierWatcherPresent()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()
        && bus.interface()->isServiceRegistered(kWatcherService).value();
}

// The actions waiting for a tray host, and the poll that runs them.
class HostWaiters : public QObject
{
public:
    static HostWaiters &instance()
    {
        static auto *waiters = new HostWaiters(QCoreApplication::instance());
        return *waiters;
    }

    void add(QObject *context, std::function<void()> action)
    {
        m_waiting.append({ context, std::move(action) });
        // Starting a running timer would begin its interval afresh, so frequent additions could
        // keep putting the check off.
        if (!m_poll.isActive())
            m_poll.start();
    }

private:
    explicit HostWaiters(QObject *parent)
        : QObject(parent)
    {
        m_poll.setInterval(kHostPollMs);
        connect(&m_poll, &QTimer::timeout, this, &HostWaiters::check);
    }

    void check()
    {
        if (!trayHostPresent())
            return;
        m_poll.stop();
        // The poll is stopped and the list emptied before any action runs, so an action may queue
        // another one: it lands in the new list and starts the poll again, without disturbing this
        // loop.
        const auto waiting = std::exchange(m_waiting, {});
        for (const Waiter &waiter : waiting) {
            // Tested just before each call, because an earlier action in this round may have
            // destroyed the context.
            if (waiter.context)
                waiter.action();
        }
    }

    struct Waiter
    {
        QPointer<QObject> context;
        std::function<void()> action;
    };
    QList<Waiter> m_waiting;
    QTimer m_poll;
};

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
    // Get takes an interface name first; the watcher's interface has the same name as its service.
    get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // A property arrives wrapped in a D-Bus variant, which is unwrapped before the boolean can be
    // read.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

bool xembedTrayPresent()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    // Each X screen has its own tray selection: screen 0 uses _NET_SYSTEM_TRAY_S0.
    const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
    const Atom atom = XInternAtom(display, selection.constData(), False);
    return XGetSelectionOwner(display, atom) != None;
}

bool trayHostPresent()
{
    if (statusNotifierHostPresent())
        return true;
    if (!xembedTrayPresent())
        return false;
    // A panel that offers both (xfce4-panel) may take the XEmbed selection
    // before its host has registered with its watcher; Qt would then settle
    // on XEmbed for good. While such a watcher waits for its host, give it
    // a moment before the XEmbed tray counts.
    static QElapsedTimer watcherWithoutHost;
    if (!statusNotifierWatcherPresent())
        return true;
    if (!watcherWithoutHost.isValid())
        watcherWithoutHost.start();
    // The clock runs from the first sighting and is not restarted. With an XEmbed tray and a
    // hostless watcher first seen at 0 ms, a check at 2000 ms says no and one at 3500 ms says yes;
    // a host registering at 1200 ms counts at once.
    return watcherWithoutHost.hasExpired(kHostRegistrationGraceMs);
}

void whenTrayHostPresent(QObject *context, std::function<void()> action)
{
    if (trayHostPresent())
        action();
    else
        HostWaiters::instance().add(context, std::move(action));
}

void clearIconicStartHint(QWidget *window)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    // internalWinId only reads the id, where winId would create a native window; zero means there
    // is none to edit yet.
    if (!display || !window || !window->internalWinId())
        return;
    const Window id = Window(window->internalWinId());
    XWMHints *hints = XGetWMHints(display, id);
    if (!hints)
        return;
    // initial_state means something only when StateHint is set; the other hints are written back
    // as read.
    if ((hints->flags & StateHint) && hints->initial_state == IconicState) {
        hints->initial_state = NormalState;
        XSetWMHints(display, id, hints);
        XFlush(display);
    }
    XFree(hints);
}

bool waitForTrayHost(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    for (;;) {
        if (trayHostPresent())
            return true;
        if (deadline.hasExpired())
            return false;
        // Keep the event loop turning while the panel starts.
        QEventLoop loop;
        // The last pause is cut to the time left: a wait of 250 ms checks at about 0, 100, 200 and
        // 250 ms. Other events are handled meanwhile, so callers can be re-entered.
        QTimer::singleShot(qMin<qint64>(100, deadline.remainingTime()), &loop, &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace lumora
