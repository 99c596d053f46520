#pragma once

// A desktop session of a test's own, brought up headless and taken down with
// the object: the kinds of desktop our users have, each with its tray host.
//
//   Trayer      Xvfb + openbox + trayer: an XEmbed tray only
//   Xfce4Panel  Xvfb + openbox + xfce4-panel's tray plugin: a StatusNotifierItem
//               watcher and host, and an XEmbed tray
//   SwayWaybar  headless sway (wlroots, Wayland only) + waybar's tray module: a
//               StatusNotifierItem watcher and host
//
// Every session has a private D-Bus session bus and runtime folder, so
// sessions side by side (and the test command's own display) never meet.
// A tray host is up once it holds what a program looks for: the XEmbed
// selection, or a StatusNotifierItem host registered with the watcher.
//
//   DesktopSession session(DesktopSession::Kind::SwayWaybar);
//   QVERIFY2(session.isUp(), qPrintable(session.failure()));
//   process.setProcessEnvironment(session.environment());   // the program inside it
//   session.run("swaymsg", {"-t", "get_tree"});             // a tool inside it
//
// The compositor alone (a sway session for the wallpaper, a host that comes
// later): DesktopSession session(kind, DesktopSession::TrayHost::Later), then
// session.startTrayHost() when it should come.
//
// sway refuses to run as root, so it runs in a user namespace of its own
// (unshare --user); everything else runs as the test does. Each process is
// started in a process group of its own and that group is ended, last
// started first, when the session goes.
//
// Needs: xvfb, openbox, xfwm4, trayer, xfce4-panel, sway, waybar, dbus-daemon,
// qt6-wayland (scripts/deps.sh). A missing one leaves the session down with
// the reason in failure().

#include "support/privatedisplay.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace lumora::test {

class DesktopSession
{
public:
    enum class Kind { Trayer, Xfce4Panel, SwayWaybar };
    enum class TrayHost { Now, Later };

    // The users' screens (X11 kinds): the screen's size, RandR 1.5 monitors
    // on it (support/randrmonitors.h), the desktop's scale as Xft.dpi
    // (support/xftdpi.h), set before any client but the window manager
    // connects; the window manager; and trayer's panel
    // (support/tintedpanel.h), the default light one when empty.
    struct Screen
    {
        QSize size { 1280, 800 };
        QList<QRect> monitors;
        int dpi = 0;
        QString windowManager = QStringLiteral("openbox"); // or "xfwm4"
        QStringList trayerArguments;
    };

    explicit DesktopSession(Kind kind, TrayHost host = TrayHost::Now);
    DesktopSession(Kind kind, const Screen &screen);
    ~DesktopSession();
    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;

    static QString kindName(Kind kind); // "trayer", "xfce4-panel", "sway-waybar"

    Kind kind() const { return m_kind; }
    bool isWayland() const { return m_kind == Kind::SwayWaybar; }
    // The display server, the bus and (unless Later) the tray host are up.
    bool isUp() const { return m_up; }
    // Why it is not up, with the logs of what was started.
    QString failure() const;

    // Starts the tray host of a session made with TrayHost::Later and waits
    // until it is ready; true when it is.
    bool startTrayHost();
    bool trayHostReady() const;

    // The environment for a process inside the session: its display (X11 or
    // Wayland, Qt's platform to match), bus, runtime folder, home and
    // configuration folders.
    QProcessEnvironment environment() const;
    // The same as the variables to lay over another environment (what
    // environment() changes; an empty value stands for a removed one).
    QHash<QString, QString> variables() const;
    // Runs a tool inside the session and returns its standard output; an
    // empty result on failure.
    QByteArray run(
        const QString &program, const QStringList &arguments, int timeoutMs = 10000) const;

    // The process's windows with the program's title that are on screen: its
    // main window and boxes (X11: viewable, programwindows.h; sway: in the
    // tree and visible).
    QStringList visibleWindows(qint64 pid) const;
    // The process's icon windows held by the XEmbed tray, viewable (X11 kinds).
    QList<quint64> embeddedTrayIcons(qint64 pid) const;

    QString display() const { return m_display; } // ":N", X11 kinds
    QString waylandSocket() const { return m_waylandSocket; } // absolute path, sway
    QString swaySocket() const; // sway's IPC socket, sway only
    QString busAddress() const { return m_busAddress; }
    QString runtimeDir() const; // the session's XDG_RUNTIME_DIR
    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    // A connection of the test to the session's bus.
    QDBusConnection bus() const;

private:
    struct Child
    {
        QString name;
        std::unique_ptr<QProcess> process;
        qint64 pid = 0; // also the id of its process group
    };

    bool bringUp();
    bool startDisplay();
    bool startBus();
    bool startSway();
    QProcess *start(const QString &name, const QString &program, const QStringList &arguments,
        const QProcessEnvironment &env);
    QProcess *start(const QString &name, const QString &program, const QStringList &arguments)
    {
        return start(name, program, arguments, environment());
    }
    bool waitFor(const QString &what, const std::function<bool()> &ready, int timeoutMs = 30000);
    bool xembedTrayOwned() const;
    bool statusNotifierHostRegistered() const;
    void stop();

    Kind m_kind;
    Screen m_screen;
    QTemporaryDir m_dir;
    std::vector<Child> m_children;
    std::unique_ptr<PrivateDisplay> m_server; // the X kinds
    QString m_display;
    QString m_waylandSocket;
    QString m_busAddress;
    QString m_busName;
    QString m_failure;
    bool m_up = false;
    bool m_hostStarted = false;
};

} // namespace lumora::test
