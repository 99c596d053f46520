/*
 * Builds a private desktop for a test: a session bus, then an X display with a window manager or a
 * headless sway, then a program that holds tray icons. The constructors run these steps in that
 * order; child programs go through start(), which records them, and waitFor() polls until a step
 * has taken effect. environment() turns the addresses gathered so far into variables for the next
 * child, so the order matters. The first step that fails leaves its reason in m_failure and ends
 * the sequence. stop() takes everything down in reverse.
 */
#include "support/desktopsession.h"

#include "support/programwindows.h"
#include "support/randrmonitors.h"
#include "support/xftdpi.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <unistd.h>

namespace lumora::test {

namespace {

constexpr int kReadyTimeoutMs = 30000;

// Two items on the left would only take room; the tray is all we need.
const QByteArray kXfcePanel = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array"><value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="size" type="uint" value="32"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="icon-size" type="uint" value="24"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty"><property name="plugin-1" type="string" value="systray"/></property>
</channel>
)";

// startSway() waits for the output name HEADLESS-1 to appear, so the two must agree.
const QByteArray kSwayConfig = "xwayland disable\n"
                               "output HEADLESS-1 resolution 1280x720 bg #336699 solid_color\n";

// The tray module is what makes waybar a StatusNotifier host, which trayHostReady() looks for.
const QByteArray kWaybarConfig
    = R"({ "layer": "top", "position": "top", "height": 30, "modules-left": ["sway/workspaces"],
  "modules-right": ["tray"], "tray": { "icon-size": 24, "spacing": 6 } }
)";

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Qt keeps bus connections by name within the process, so each session needs a name of its own; a
// second live one under the same name would get the first one's bus.
int sessionCounter = 0;

} // namespace

QString DesktopSession::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Trayer:
        return QStringLiteral("trayer");
    case Kind::Xfce4Panel:
        return QStringLiteral("xfce4-panel");
    case Kind::SwayWaybar:
        return QStringLiteral("sway-waybar");
    }
    return {};
}

// A failed step is not undone here: the children already started stay until destruction, so
// failure() can still read their logs. TrayHost::Later leaves the last step to a later call of
// startTrayHost().
DesktopSession::DesktopSession(Kind kind, TrayHost host)
    : m_kind(kind)
    , m_busName(QStringLiteral("lumora-desktop-session-%1").arg(++sessionCounter))
{
    m_up = bringUp() && (host == TrayHost::Later || startTrayHost());
}

DesktopSession::DesktopSession(Kind kind, const Screen &screen)
    : m_kind(kind)
    , m_screen(screen)
    , m_busName(QStringLiteral("lumora-desktop-session-%1").arg(++sessionCounter))
{
    m_up = bringUp() && startTrayHost();
}

DesktopSession::~DesktopSession()
{
    stop();
}

QString DesktopSession::runtimeDir() const
{
    return m_dir.filePath(QStringLiteral("run"));
}

QString DesktopSession::swaySocket() const
{
    return isWayland() ? m_dir.filePath(QStringLiteral("run/sway-ipc.sock")) : QString();
}

// Appends up to the last 2000 bytes of each child's log to the recorded reason. stop() empties the
// list of children, so ask before it.
QString DesktopSession::failure() const
{
    QString text = m_failure;
    for (const Child &child : m_children) {
        QFile log(m_dir.filePath(child.name + QStringLiteral(".log")));
        if (log.open(QIODevice::ReadOnly))
            text += QStringLiteral("\n--- %1:\n%2")
                        .arg(child.name, QString::fromLocal8Bit(log.readAll().right(2000)));
    }
    return text;
}

bool DesktopSession::bringUp()
{
    if (!m_dir.isValid()) {
        m_failure = QStringLiteral("no scratch folder");
        return false;
    }
    for (const char *folder : { "run", "home", "config", "cache" })
        QDir().mkpath(m_dir.filePath(QLatin1String(folder)));
    // Owner-only access is what the XDG rules ask of a runtime folder. It must be in place before
    // the bus starts, since the bus puts its socket there.
    QFile::setPermissions(
        runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!startBus())
        return false;
    return isWayland() ? startSway() : startDisplay();
}

// Built anew from the fields on each call: what a step has not filled in yet, such as m_busAddress
// before startBus(), goes in empty. The variables of the surrounding desktop are removed first, so
// none survives in a kind that does not set it; the trayer kind, for one, has no
// XDG_CURRENT_DESKTOP.
QProcessEnvironment DesktopSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS",
             "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION" })
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    // GTK hosts would start the accessibility bus's helpers on our bus.
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    if (isWayland()) {
        // An absolute path: a program given another runtime folder (ours
        // keep their lock in one) still finds the compositor.
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandSocket);
        env.insert(QStringLiteral("SWAYSOCK"), swaySocket());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
    } else {
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
        if (m_kind == Kind::Xfce4Panel)
            env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("XFCE"));
    }
    return env;
}

// Only what differs from this process's own variables: new or changed ones with their value, and
// those the session lacks as a null string.
QHash<QString, QString> DesktopSession::variables() const
{
    const QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    const QProcessEnvironment env = environment();
    QHash<QString, QString> changed;
    for (const QString &name : env.keys()) {
        if (!base.contains(name) || base.value(name) != env.value(name))
            changed.insert(name, env.value(name));
    }
    for (const QString &name : base.keys()) {
        if (!env.contains(name))
            changed.insert(name, QString());
    }
    return changed;
}

// Under sway the window tree is walked and the strings are sway's decimal node ids. If swaymsg
// fails, its empty output parses to an empty object and nothing is found.
QStringList DesktopSession::visibleWindows(qint64 pid) const
{
    if (!isWayland())
        return titledWindows(pid, true, m_display);
    QStringList found;
    const std::function<void(const QJsonObject &)> visit = [&](const QJsonObject &node) {
        if (node.value(QStringLiteral("pid")).toInteger() == pid
            && node.value(QStringLiteral("name")).toString() == kWindowTitle
            && node.value(QStringLiteral("visible")).toBool())
            found.append(QString::number(node.value(QStringLiteral("id")).toInteger()));
        // sway lists floating windows apart from the tiled ones, so both lists must be followed at
        // every level.
        for (const char *children : { "nodes", "floating_nodes" }) {
            for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
                visit(child.toObject());
        }
    };
    visit(QJsonDocument::fromJson(
        run(QStringLiteral("swaymsg"), { QStringLiteral("-t"), QStringLiteral("get_tree") }))
              .object());
    return found;
}

QList<quint64> DesktopSession::embeddedTrayIcons(qint64 pid) const
{
    QList<quint64> icons;
    if (isWayland())
        return icons;
    // The output ends in a newline, so split() leaves an empty last entry; it does not parse as a
    // number and the loop below skips it. The same happens to the single empty entry when xdotool
    // finds nothing.
    const QList<QByteArray> windows = run(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid) })
                                          .split('\n');
    Display *display = XOpenDisplay(m_display.toLocal8Bit().constData());
    if (!display)
        return icons;
    // Held by the tray: one of the windows above it belongs to the tray host
    // (the window manager's frame of a normal window is no such window).
    const auto heldByTray = [display](Window window) {
        // Climbs one parent a turn, at most 32. A window directly below the root is not embedded
        // and gives false at once; an icon in a socket window inside a window of class "trayer"
        // gives true on the second turn.
        for (int depth = 0; depth < 32; ++depth) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, window, &root, &parent, &children, &count))
                return false;
            if (children)
                XFree(children);
            if (parent == root || parent == 0)
                return false;
            XClassHint hint {};
            if (XGetClassHint(display, parent, &hint)) {
                const QByteArray name = QByteArray(hint.res_class).toLower();
                XFree(hint.res_name);
                XFree(hint.res_class);
                if (name == "trayer" || name == "xfce4-panel")
                    return true;
            }
            window = parent;
        }
        return false;
    };
    for (const QByteArray &id : windows) {
        bool ok = false;
        const Window window = Window(id.trimmed().toULongLong(&ok));
        XWindowAttributes attributes {};
        // Viewable means that the window and all above it are mapped; an icon docked but hidden is
        // left out.
        if (ok && heldByTray(window) && XGetWindowAttributes(display, window, &attributes)
            && attributes.map_state == IsViewable)
            icons.append(quint64(window));
    }
    XCloseDisplay(display);
    return icons;
}

// Waits for the program to end and gives its standard output. A program that cannot start, runs
// out of time, crashes or exits with a code other than 0 gives empty bytes, so callers that poll
// just miss their text and try again.
QByteArray DesktopSession::run(
    const QString &program, const QStringList &arguments, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
        ? process.readAllStandardOutput()
        : QByteArray();
}

QDBusConnection DesktopSession::bus() const
{
    return QDBusConnection(m_busName);
}

// The child belongs to m_children until stop() clears it; the returned pointer is only borrowed
// and stays good while others are added. Null means that it did not start, with the reason in
// m_failure.
QProcess *DesktopSession::start(const QString &name, const QString &program,
    const QStringList &arguments, const QProcessEnvironment &env)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    // A group of its own, so what it starts goes with it.
    process->setChildProcessModifier([] { ::setsid(); });
    const QString log = m_dir.filePath(name + QStringLiteral(".log"));
    process->setStandardErrorFile(log);
    // The bus and the X server name where they listen on standard output;
    // the others' output only goes to their log.
    if (name != QLatin1String("dbus-daemon") && name != QLatin1String("Xvfb"))
        process->setStandardOutputFile(log, QIODevice::Append);
    process->start(program, arguments);
    if (!process->waitForStarted(kReadyTimeoutMs)) {
        m_failure = QStringLiteral("cannot start %1: %2").arg(program, process->errorString());
        return nullptr;
    }
    // processId() is 0 once the process has ended, so the number is kept: after setsid() it is
    // also the group's number, which stop() signals.
    const qint64 pid = process->processId();
    m_children.push_back({ name, std::move(process), pid });
    return m_children.back().process.get();
}

// Tries ready() first, then looks for an ended child, then at the clock, so a condition already
// met wins over both failures. The end of any recorded child stops the wait, not only of the one
// awaited, as later steps build on earlier ones.
bool DesktopSession::waitFor(const QString &what, const std::function<bool()> &ready, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!ready()) {
        for (const Child &child : m_children) {
            if (child.process->state() == QProcess::NotRunning) {
                m_failure = QStringLiteral("%1 ended while waiting for %2").arg(child.name, what);
                return false;
            }
        }
        if (deadline.hasExpired()) {
            m_failure = QStringLiteral("timed out waiting for %1").arg(what);
            return false;
        }
        // qWait() keeps the event loop running, through which QProcess notices output and ended
        // children; a plain sleep would leave both unseen.
        QTest::qWait(50);
    }
    return true;
}

bool DesktopSession::startBus()
{
    // It prints its address once it listens.
    QProcess *bus = start(QStringLiteral("dbus-daemon"), QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
            QStringLiteral("--address=unix:path=") + runtimeDir() + QStringLiteral("/bus"),
            QStringLiteral("--print-address=1") });
    if (!bus || !waitFor(QStringLiteral("the session bus"), [bus] { return bus->canReadLine(); }))
        return false;
    m_busAddress = QString::fromLocal8Bit(bus->readLine().trimmed());
    if (!QDBusConnection::connectToBus(m_busAddress, m_busName).isConnected()) {
        m_failure = QStringLiteral("cannot connect to the session bus at ") + m_busAddress;
        return false;
    }
    return true;
}

bool DesktopSession::startDisplay()
{
    // A screen of 1280 by 720 gives "1280x720x24". The server is held by m_server, not m_children,
    // so waitFor() does not watch it; an empty name is how a failed start shows.
    m_server = std::make_unique<PrivateDisplay>(
        QStringLiteral("%1x%2x24").arg(m_screen.size.width()).arg(m_screen.size.height()));
    m_display = m_server->name();
    if (m_display.isEmpty()) {
        m_failure = QStringLiteral("the X display did not start");
        return false;
    }
    // The screens before the window manager, which reads them once.
    if (!m_screen.monitors.isEmpty()) {
        m_failure = setRandrMonitors(m_display, m_screen.monitors);
        if (!m_failure.isEmpty())
            return false;
    }
    if (m_screen.dpi > 0 && !setXftDpi(m_display, m_screen.dpi)) {
        m_failure = QStringLiteral("Xft.dpi did not take");
        return false;
    }
    const QString manager = m_screen.windowManager;
    if (!start(manager, manager,
            manager == QLatin1String("xfwm4") ? QStringList { QStringLiteral("--compositor=off") }
                                              : QStringList {}))
        return false;
    // A window manager that follows EWMH sets this property on the root window once it runs, and
    // xprop prints "window id" only then. Windows mapped earlier could find nobody to manage them.
    return waitFor(QStringLiteral("the window manager"), [this] {
        return run(QStringLiteral("xprop"),
            { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") })
            .contains("window id");
    });
}

bool DesktopSession::startSway()
{
    const QString config = m_dir.filePath(QStringLiteral("sway.conf"));
    if (!writeFile(config, kSwayConfig)) {
        m_failure = QStringLiteral("cannot write ") + config;
        return false;
    }
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    // environment() has just set this from m_waylandSocket, which is still empty: sway makes the
    // socket itself, and only then is its name known.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("SWAYSOCK"), swaySocket());
    // sway will not run as root; a user namespace of its own makes it
    // believe it is not.
    if (!start(QStringLiteral("sway"), QStringLiteral("unshare"),
            { QStringLiteral("--user"), QStringLiteral("sway"), QStringLiteral("-c"), config },
            env))
        return false;
    // The socket's name is sway's choice, so the folder is searched for it; the .lock file beside
    // it matches the same pattern and must be passed over. The match is kept in m_waylandSocket,
    // where environment() takes it for later programs.
    const bool socket = waitFor(QStringLiteral("sway's Wayland socket"), [this] {
        const QStringList sockets
            = QDir(runtimeDir())
                  .entryList({ QStringLiteral("wayland-*") }, QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : sockets) {
            if (!name.endsWith(QLatin1String(".lock"))) {
                m_waylandSocket = runtimeDir() + u'/' + name;
                return true;
            }
        }
        return false;
    });
    // The socket can exist before sway answers, so its IPC is asked too, but only if the first
    // wait succeeded.
    return socket && waitFor(QStringLiteral("sway's IPC"), [this] {
        return run(
            QStringLiteral("swaymsg"), { QStringLiteral("-t"), QStringLiteral("get_outputs") })
            .contains("HEADLESS-1");
    });
}

bool DesktopSession::startTrayHost()
{
    if (m_hostStarted)
        return trayHostReady();
    // Set before the start is tried, so a second call never starts a second host, even after a
    // failure; it only reports whether the host is ready now.
    m_hostStarted = true;
    switch (m_kind) {
    case Kind::Trayer:
        if (!start(QStringLiteral("trayer"), QStringLiteral("trayer"),
                m_screen.trayerArguments.isEmpty() ? QStringList { QStringLiteral("--edge"),
                    QStringLiteral("bottom"), QStringLiteral("--align"), QStringLiteral("right"),
                    QStringLiteral("--widthtype"), QStringLiteral("request"),
                    QStringLiteral("--height"), QStringLiteral("32"),
                    QStringLiteral("--transparent"), QStringLiteral("false"),
                    QStringLiteral("--tint"), QStringLiteral("0xdddddd") }
                                                   : m_screen.trayerArguments))
            return false;
        break;
    case Kind::Xfce4Panel:
        // The panel's settings are looked up under XDG_CONFIG_HOME, so the file must be in place
        // before the start.
        if (!writeFile(m_dir.filePath(QStringLiteral(
                           "config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml")),
                kXfcePanel)
            || !start(QStringLiteral("xfce4-panel"), QStringLiteral("xfce4-panel"),
                { QStringLiteral("--disable-wm-check") }))
            return false;
        break;
    case Kind::SwayWaybar:
        if (!writeFile(m_dir.filePath(QStringLiteral("config/waybar/config")), kWaybarConfig)
            || !start(QStringLiteral("waybar"), QStringLiteral("waybar"), {}))
            return false;
        break;
    }
    return waitFor(
        QStringLiteral("the tray host ") + kindName(m_kind), [this] { return trayHostReady(); });
}

// What counts as ready depends on the host: trayer takes only XEmbed icons, waybar only
// StatusNotifier items, and xfce4-panel both, so it must have set up both.
bool DesktopSession::trayHostReady() const
{
    switch (m_kind) {
    case Kind::Trayer:
        return xembedTrayOwned();
    case Kind::Xfce4Panel:
        return xembedTrayOwned() && statusNotifierHostRegistered();
    case Kind::SwayWaybar:
        return statusNotifierHostRegistered();
    }
    return false;
}

bool DesktopSession::xembedTrayOwned() const
{
    Display *display = XOpenDisplay(m_display.toLocal8Bit().constData());
    if (!display)
        return false;
    // The tray protocol names one selection per screen, "_NET_SYSTEM_TRAY_S0" for screen 0;
    // whoever owns it is the tray. Without an owner, icons have nowhere to dock.
    const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
    const bool owned
        = XGetSelectionOwner(display, XInternAtom(display, selection.constData(), False)) != None;
    XCloseDisplay(display);
    return owned;
}

bool DesktopSession::statusNotifierHostRegistered() const
{
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusMessage get
        = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus().call(get, QDBus::Block, 2000);
    // With no watcher on the bus yet, the reply is an error message and counts as not ready. The
    // bool comes wrapped in a D-Bus variant.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

void DesktopSession::stop()
{
    QDBusConnection::disconnectFromBus(m_busName);
    // Last started first: the hosts, then the display server, then the bus.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        // The display server is not in the list, so it gets its turn here: after the programs that
        // draw on it and before the bus, which was started first.
        if (it->name == QLatin1String("dbus-daemon"))
            m_server.reset();
        QProcess &process = *it->process;
        const pid_t group = pid_t(it->pid);
        // The minus sign addresses the whole group, so programs the child started get the signal
        // too, even when the child itself has already ended.
        if (group > 0)
            ::kill(-group, SIGTERM);
        // Up to 5 seconds to end in good order, then SIGKILL. waitForFinished() also gives false
        // for a child that ended earlier, so what is left of its group is killed at once.
        if (!process.waitForFinished(5000)) {
            if (group > 0)
                ::kill(-group, SIGKILL);
            process.waitForFinished(5000);
        }
    }
    m_children.clear();
    m_server.reset(); // when there was no bus
}

} // namespace lumora::test
