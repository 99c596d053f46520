// The desktop sessions the tray tests run in: each kind comes up headless
// with its tray host, runs tools inside, and leaves no process behind.

#include "support/desktopsession.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace lumora::test;
using Kind = DesktopSession::Kind;

namespace {

// Processes whose environment names the session's runtime folder: what it
// started, and what those started.
int processesOf(const QString &runtimeDir)
{
    // Entries in /proc/PID/environ end with a NUL. With the NUL in the needle, a folder whose path
    // merely begins with this one does not match.
    const QByteArray needle = "XDG_RUNTIME_DIR=" + runtimeDir.toLocal8Bit() + '\0';
    int count = 0;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        // Names such as "self" convert to 0 and are skipped, so the test's own process is not
        // looked at twice. A process that has ended since the listing fails to open and is not
        // counted.
        if (pid.toInt() > 0 && environ.open(QIODevice::ReadOnly)
            && environ.readAll().contains(needle))
            ++count;
    }
    return count;
}

} // namespace

// Sessions are locals of each test, so a check that fails and returns early still ends them
// through their destructors.
class TestDesktopSession : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("answer");
        // xprop prints "window id" only when the property is set to a window, so this needs a
        // running window manager as well as the display.
        QTest::newRow("trayer") << Kind::Trayer << "xprop"
                                << QStringList { "-root", "_NET_SUPPORTING_WM_CHECK" }
                                << QByteArray("window id");
        // xdotool prints one line for each window found, so a line break in the answer means that
        // there is at least one.
        QTest::newRow("xfce4-panel")
            << Kind::Xfce4Panel << "xdotool" << QStringList { "search", "--class", "xfce4-panel" }
            << QByteArray("\n");
        QTest::newRow("sway-waybar")
            << Kind::SwayWaybar << "swaymsg" << QStringList { "-t", "get_outputs" }
            << QByteArray("HEADLESS-1");
    }
    void kinds()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, tool);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, answer);
        // Declared outside the block because the checks after it need the path when the session is
        // already destroyed.
        QString runtimeDir;
        {
            DesktopSession session(kind);
            QVERIFY2(session.isUp(), qPrintable(session.failure()));
            QVERIFY(session.trayHostReady());
            QVERIFY(session.bus().isConnected());
            const QProcessEnvironment env = session.environment();
            QCOMPARE(env.value("DBUS_SESSION_BUS_ADDRESS"), session.busAddress());
            QCOMPARE(env.contains("WAYLAND_DISPLAY"), session.isWayland());
            QCOMPARE(env.contains("DISPLAY"), !session.isWayland());
            QVERIFY2(session.run(tool, arguments).contains(answer), qPrintable(session.failure()));
            runtimeDir = session.runtimeDir();
            // This also shows that the count finds the session's processes at all; without it the
            // zero below would prove nothing.
            QVERIFY(processesOf(runtimeDir) >= 3);
        }
        // There is no waiting here: the destructor must have ended every process by the time it
        // returns.
        QCOMPARE(processesOf(runtimeDir), 0);
        QVERIFY(!QDir(runtimeDir).exists());
    }

    void hostLater_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("xfce4-panel") << Kind::Xfce4Panel;
        QTest::newRow("sway-waybar") << Kind::SwayWaybar;
    }
    void hostLater()
    {
        QFETCH(Kind, kind);
        DesktopSession session(kind, DesktopSession::TrayHost::Later);
        QVERIFY2(session.isUp(), qPrintable(session.failure()));
        QVERIFY(!session.trayHostReady());
        QVERIFY2(session.startTrayHost(), qPrintable(session.failure()));
        QVERIFY(session.trayHostReady());
    }

    void sessionsSideBySide()
    {
        // Both sessions are alive at once, so a fixed socket name or bus address would collide.
        DesktopSession first(Kind::SwayWaybar);
        DesktopSession second(Kind::SwayWaybar);
        QVERIFY2(first.isUp() && second.isUp(), qPrintable(first.failure() + second.failure()));
        QVERIFY(first.waylandSocket() != second.waylandSocket());
        QVERIFY(first.busAddress() != second.busAddress());
    }
};

// Only a QCoreApplication is made, so the test itself needs no display; the sessions bring their
// own.
QTEST_GUILESS_MAIN(TestDesktopSession)
#include "test_desktopsession.moc"
