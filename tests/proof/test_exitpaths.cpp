// The ways the real program ends other than through the lifecycle's table:
// a desktop tool that hangs or is held in the kernel while the wallpaper is
// given back, a second start that waits for a stopped first copy, an X
// server that stops answering, the bitmap's conversion under way, a
// start-up box open, and the user's wallpaper given back on GNOME and sway
// whichever way the program ends. Each exit ends with code 0 within its
// budget and no sanitizer report.
#include "support/closedport.h"
#include "support/desktopsession.h"
#include "support/environmentoverlay.h"
#include "support/fakegsettings.h"
#include "support/programprocess.h"
#include "support/statusnotifier.h"
#include "support/timing.h"
#include "support/x11kit.h"

#include <QElapsedTimer>
#include <QMap>
#include <QtTest>

#include <csignal>
#include <memory>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumora::test;

namespace {

// How a row ends the program: a signal (the row's), a close request, the
// tray menu's "Kilépés".
enum class Way { Signal, CloseRequest, TrayExit };

// What the descriptors of a process point at ("socket:[123]", "pipe:[45]",
// a path), by number: the links' own text (Qt would make a relative one a path).
QMap<int, QString> descriptors(qint64 pid)
{
    QMap<int, QString> result;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    const QDir::Filters filters = QDir::System | QDir::Files | QDir::NoDotAndDotDot;
    for (const QString &name : QDir(folder).entryList(filters)) {
        char target[512];
        const ssize_t length = ::readlink(
            QFile::encodeName(folder + u'/' + name).constData(), target, sizeof target);
        if (length > 0)
            result.insert(name.toInt(), QString::fromLocal8Bit(target, int(length)));
    }
    return result;
}

// A named pipe whose lock the kernel holds: a splice into it from a socket
// that stays silent waits with the lock taken. Whoever opens the pipe
// meanwhile waits for the lock in the kernel, where no signal reaches it,
// SIGKILL included, as a process does on a hung file system.
class KernelHeldPipe
{
public:
    explicit KernelHeldPipe(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        if (::mkfifo(name.constData(), 0600) != 0
            || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_socket) != 0)
            return;
        m_pipe = ::open(name.constData(), O_RDWR | O_CLOEXEC);
        if (m_pipe >= 0)
            m_splice
                = std::thread([this] { ::splice(m_socket[0], nullptr, m_pipe, nullptr, 1, 0); });
    }
    ~KernelHeldPipe()
    {
        release();
        for (int fd : { m_pipe, m_socket[0], m_socket[1] })
            if (fd >= 0)
                ::close(fd);
    }
    KernelHeldPipe(const KernelHeldPipe &) = delete;
    KernelHeldPipe &operator=(const KernelHeldPipe &) = delete;

    bool isHolding() const { return m_splice.joinable(); }
    // A byte on the socket: the splice ends and the lock is free.
    void release()
    {
        if (!m_splice.joinable())
            return;
        [[maybe_unused]] const auto sent = ::write(m_socket[1], "x", 1);
        m_splice.join();
    }

private:
    int m_socket[2] = { -1, -1 };
    int m_pipe = -1;
    std::thread m_splice;
};

// A process's state letter ('D': waiting in the kernel) and whether SIGKILL
// is pending for it; a blank state when it has gone.
QPair<char, bool> processState(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!stat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
        return { ' ', false };
    const QByteArray fields = stat.readAll();
    const qsizetype afterName = fields.lastIndexOf(')');
    const char state
        = afterName > 0 && afterName + 2 < fields.size() ? fields.at(afterName + 2) : ' ';
    quint64 pending = 0; // a bit per signal, SIGKILL's is 1 << 8
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigPnd:") || line.startsWith("ShdPnd:"))
            pending |= line.mid(7).trimmed().toULongLong(nullptr, 16);
    return { state, (pending & (quint64(1) << (SIGKILL - 1))) != 0 };
}

// An exit that gives the user's wallpaper back waits for the desktop's tool
// up to the wallpaper's budget (3 s), no longer.
constexpr int kGiveBackLimitMs = 3500;

// The command line of the swaybg that the session runs (the one of the
// session's runtime folder; other tests may run sessions of their own).
QString sessionSwaybg(const DesktopSession &session)
{
    const QByteArray runtime = "XDG_RUNTIME_DIR=" + QFile::encodeName(session.runtimeDir());
    QString found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "swaybg")
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(runtime)
            && cmdline.open(QIODevice::ReadOnly))
            found = QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' '));
    }
    return found;
}

} // namespace

class TestExitPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void startedToolsHoldNoDescriptorOfOurs();
    void secondStartEndsAtOnceOnSignal();
    void closingWaitsOnAHungTool_data();
    void closingWaitsOnAHungTool();
    void x11ChangeOnADisplayThatStopsAnswering();
    void exitWhileTheBitmapIsConverted();
    void wallpaperGivenBackOnGnome_data();
    void wallpaperGivenBackOnGnome();
    void exitWithAStartUpBoxOpen_data();
    void exitWithAStartUpBoxOpen();
    void wallpaperGivenBackOnSway_data();
    void wallpaperGivenBackOnSway();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestExitPaths::initTestCase()
{
    for (const char *tool : { "xdotool", "xprop", "xwininfo", "Xvfb", "gsettings", "dbus-daemon" })
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
}

void TestExitPaths::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(writeStore(*m_dir));
}

// A desktop tool the refresh started, hanging: it holds none of the
// program's descriptors (the signal pair, the instance lock's socket and
// file, the display and bus connections, pipes). What the program itself
// inherited from this test is not its own and is left out.
void TestExitPaths::startedToolsHoldNoDescriptorOfOurs()
{
    FakeGnome gnome(*m_dir);
    QVERIFY(gnome.isReady());
    QVERIFY(writeStore(*m_dir, storeContent(0, 0, 1))); // the heat map as wallpaper
    gnome.hang(true);
    DemoSite site;
    QVERIFY(site.isRunning());
    ProgramProcess program(site, *m_dir, {}, gnome.variables());
    QVERIFY(waitFor([&] { return !gnome.calls().isEmpty(); }, 30000 * timeScale()));
    const qint64 tool = gnome.calls().constFirst().section(u' ', 0, 0).toLongLong();
    QVERIFY(tool > 0);

    const QMap<int, QString> ours = descriptors(program.process.processId());
    QVERIFY(ours.size() > 3);
    const QList<QString> inherited = descriptors(QCoreApplication::applicationPid()).values();
    QStringList shared;
    const QMap<int, QString> held = descriptors(tool);
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        if (it.key() > 2 && ours.values().contains(it.value()) && !inherited.contains(it.value()))
            shared << QStringLiteral("%1 -> %2").arg(it.key()).arg(it.value());
    }
    QVERIFY2(shared.isEmpty(), qPrintable(shared.join(QStringLiteral(", "))));

    QElapsedTimer since;
    since.start();
    program.process.terminate();
    const QString ended = endedCleanly(
        program, since, 1000 * timeScale(), QStringLiteral("tool hanging in the refresh, SIGTERM"));
    QVERIFY2(ended.isEmpty(), qPrintable(ended));
}

// A second start waits for the first copy's answer; the first is stopped and
// cannot answer. A signal ends the second start at once.
void TestExitPaths::secondStartEndsAtOnceOnSignal()
{
    DemoSite site;
    QVERIFY(site.isRunning());
    ProgramProcess first(site, *m_dir, {}, QHash<QString, QString>());
    const qint64 pid = first.process.processId();
    QVERIFY(waitFor([&] { return visibleWindows(pid).main == 1; }, 30000 * timeScale()));
    QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
    const auto resume = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });

    ProgramProcess second(site, *m_dir, {}, QHash<QString, QString>());
    // A short look: the second start shows nothing while it waits for the answer.
    QTest::qWait(500 * timeScale());
    QCOMPARE(second.process.state(), QProcess::Running);
    QElapsedTimer since;
    since.start();
    second.process.terminate();
    const QString ended = endedCleanly(second, since, 1000 * timeScale(),
        QStringLiteral("second start waiting for the answer, SIGTERM"));
    QVERIFY2(ended.isEmpty(), qPrintable(ended));

    ::kill(pid_t(pid), SIGCONT);
    first.process.terminate();
    QVERIFY(first.process.waitForFinished(5000 * timeScale()));
    QCOMPARE(first.process.exitCode(), 0);
}

// The exit waits for the desktop to take the user's wallpaper back, and the
// desktop's tool hangs: the exit ends at the wallpaper's budget (3 s). A
// second start meanwhile is not answered; it takes over once the first copy
// has gone, so one program runs, and it gives the wallpaper back when the
// desktop answers again. A tool that outlives its kill (the kernel holds
// it, as on a hung file system) is left behind within the same budget.
void TestExitPaths::closingWaitsOnAHungTool_data()
{
    QTest::addColumn<bool>("secondStart");
    QTest::addColumn<bool>("heldInKernel");
    QTest::newRow("nothing else") << false << false;
    QTest::newRow("a second start") << true << false;
    QTest::newRow("the tool held in the kernel past its kill") << false << true;
}

void TestExitPaths::closingWaitsOnAHungTool()
{
    QFETCH(bool, secondStart);
    QFETCH(bool, heldInKernel);
    const int factor = timeScale();
    FakeGnome gnome(*m_dir);
    QVERIFY(gnome.isReady());
    QVERIFY(writeStore(*m_dir, storeContent(0, 0, 1)));
    DemoSite site;
    QVERIFY(site.isRunning());
    ProgramProcess program(site, *m_dir, {}, gnome.variables());
    const auto showsOurs = [&] {
        return gnome.key(QStringLiteral("picture-uri")).contains(QLatin1String("wallpaper-a.bmp"));
    };
    QVERIFY(waitFor(showsOurs, 30000 * factor));
    const qsizetype callsBefore = gnome.calls().size();
    std::optional<KernelHeldPipe> held;
    if (heldInKernel) {
        held.emplace(gnome.heldPipe());
        QVERIFY(held->isHolding());
        QTest::qWait(200 * factor); // the splice under way
    } else {
        gnome.hang(true);
    }
    const auto unhang = qScopeGuard([&gnome] { gnome.hang(false); });

    QElapsedTimer since;
    since.start();
    program.process.terminate();
    std::unique_ptr<ProgramProcess> second;
    if (secondStart) {
        // The exit under way: its call to give the wallpaper back hangs.
        QVERIFY(waitFor([&] { return gnome.calls().size() > callsBefore; }, 5000 * factor));
        QCOMPARE(program.process.state(), QProcess::Running);
        second = std::make_unique<ProgramProcess>(site, *m_dir, QStringList(), gnome.variables());
    }
    const QString ended = endedCleanly(program, since, kGiveBackLimitMs * factor,
        QStringLiteral("give-back hanging, ") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(ended.isEmpty(), qPrintable(ended));
    gnome.hang(false);
    if (heldInKernel) {
        // The tool that gave the wallpaper back is still there, killed and held.
        const QStringList calls = gnome.calls();
        QVERIFY(calls.size() > callsBefore);
        const QPair<char, bool> tool = processState(calls.at(callsBefore).section(u' ', 0, 0));
        QCOMPARE(tool.first, 'D');
        QVERIFY(tool.second);
    }
    if (!secondStart)
        return;

    // The second start runs as the program, with its window.
    const qint64 pid = second->process.processId();
    QVERIFY(waitFor([&] { return visibleWindows(pid).main == 1; }, 30000 * factor));
    QCOMPARE(second->process.state(), QProcess::Running);
    QVERIFY(waitFor(showsOurs, 30000 * factor));
    second->process.terminate();
    QVERIFY(second->process.waitForFinished(5000 * factor));
    QCOMPARE(second->process.exitCode(), 0);
    QCOMPARE(
        gnome.key(QStringLiteral("picture-uri")), QStringLiteral("'file:///home/user/own.png'"));
    QVERIFY2(second->sanitizerReport().isEmpty(), second->sanitizerReport().constData());
}

// A bare X11 session whose X server stops answering (stopped) while the
// refresh hands it the map: the exit does not wait for it. The window is
// elsewhere (off screen), so only the wallpaper's change meets the server.
void TestExitPaths::x11ChangeOnADisplayThatStopsAnswering()
{
    const int factor = timeScale();
    LateTrayDisplay x11;
    QVERIFY(!x11.name().isEmpty());
    QVERIFY(writeStore(*m_dir, storeContent(0, 0, 1)));
    DemoSite site;
    QVERIFY(site.isRunning());
    QCOMPARE(::kill(pid_t(x11.serverPid()), SIGSTOP), 0);
    const auto resume = qScopeGuard([&x11] { ::kill(pid_t(x11.serverPid()), SIGCONT); });
    const QHash<QString, QString> env { { QStringLiteral("QT_QPA_PLATFORM"),
                                            QStringLiteral("offscreen") },
        { QStringLiteral("DISPLAY"), x11.name() },
        { QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11") },
        { QStringLiteral("XDG_CURRENT_DESKTOP"), QString() },
        { QStringLiteral("DESKTOP_SESSION"), QString() },
        { QStringLiteral("WAYLAND_DISPLAY"), QString() },
        // Neither the off-screen window's GL nor a tray over the bus meets the server.
        { QStringLiteral("QT_QPA_OFFSCREEN_NO_GLX"), QStringLiteral("1") },
        { QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent") } };
    ProgramProcess program(site, *m_dir, {}, env);
    QVERIFY(waitFor([&] { return site.requestCount("/kep.php") == 3; }, 30000 * factor));
    // Time to write the bitmap and hand it to the server, which does not answer.
    QTest::qWait(1500 * factor);
    QCOMPARE(program.process.state(), QProcess::Running);

    QElapsedTimer since;
    since.start();
    program.process.terminate();
    const QString ended = endedCleanly(program, since, 1000 * factor,
        QStringLiteral("X11 server stopped during the wallpaper's change, SIGTERM"));
    QVERIFY2(ended.isEmpty(), qPrintable(ended));
}

// The program in a folder of its own, so its maps and bitmap go there: the
// heat map it shows as wallpaper is a named pipe, and the site resets the
// heat map's download, so the file stays a pipe. The conversion of the map
// to the bitmap (on the worker thread) then waits in the pipe until the test
// writes a map into it: SIGTERM comes during that wait. Once the conversion
// has finished, the exit goes on, and no desktop tool starts.
void TestExitPaths::exitWhileTheBitmapIsConverted()
{
    const int factor = timeScale();
    const QString app = m_dir->filePath(QStringLiteral("app"));
    QVERIFY(QDir().mkpath(app));
    for (const char *name : { "lumora", "varosok.ini" }) {
        const QString from = binDir() + u'/' + QLatin1String(name);
        const QString to = app + u'/' + QLatin1String(name);
        QVERIFY2(::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0
                || QFile::copy(from, to),
            name);
    }
    const QByteArray pipe = QFile::encodeName(app + QStringLiteral("/mo_hoterkep.jpg"));
    QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);

    FakeGnome gnome(*m_dir);
    QVERIFY(gnome.isReady());
    QVERIFY(writeStore(*m_dir, storeContent(0, 0, 1))); // the heat map as wallpaper
    DemoSite site;
    QVERIFY(site.isRunning());
    QVERIFY(site.control("fault=reset&path=/kep.php?kep=hoterkep"));
    ProgramProcess program(app + QStringLiteral("/lumora"), site, *m_dir, {}, gnome.variables());
    const qint64 pid = program.process.processId();

    // The pipe opens for writing once the conversion has opened it to read.
    int writer = -1;
    QVERIFY(waitFor([&] { return (writer = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK)) >= 0; },
        30000 * factor));
    const auto closeWriter = qScopeGuard([&writer] {
        if (writer >= 0)
            ::close(writer);
    });
    QCOMPARE(site.requestCount("/kep.php"), 3);
    QCOMPARE(visibleWindows(pid).main, 1);

    program.process.terminate();
    // The exit is under way (the window is gone) while the conversion waits.
    QVERIFY(waitFor([&] { return visibleWindows(pid).main == 0; }, 5000 * factor));
    // A short look: an exit that did not wait would end now; the event that
    // ends the wait rightly is the write below.
    QTest::qWait(300 * factor);
    QCOMPARE(program.process.state(), QProcess::Running);

    // A whole map into the pipe: the conversion finishes.
    QFile map(app + QStringLiteral("/mo_lumora.jpg"));
    QVERIFY(map.open(QIODevice::ReadOnly));
    const QByteArray jpeg = map.readAll();
    QVERIFY(jpeg.size() > 1000);
    QCOMPARE(::fcntl(writer, F_SETFL, 0), 0);
    QElapsedTimer since;
    since.start();
    QCOMPARE(::write(writer, jpeg.constData(), size_t(jpeg.size())), ssize_t(jpeg.size()));
    ::close(writer);
    writer = -1;
    const QString ended = endedCleanly(
        program, since, 1000 * factor, QStringLiteral("SIGTERM while the bitmap was converted"));
    QVERIFY2(ended.isEmpty(), qPrintable(ended));
    QVERIFY(QFile::exists(app + QStringLiteral("/tmp.bmp")));
    // Nothing was handed to the desktop in this run, so nothing is given
    // back either: no tool ran at all.
    QVERIFY2(gnome.calls().isEmpty(), qPrintable(gnome.calls().join(u'\n')));
}

// The ways out other than SIGTERM on a GNOME session (the real gsettings
// on a dconf store and a D-Bus session of the test's own): the user's own
// wallpaper, light and dark, is back when the program has ended.
void TestExitPaths::wallpaperGivenBackOnGnome_data()
{
    QTest::addColumn<int>("signal"); // 0: not a signal
    QTest::addColumn<int>("event");
    QTest::newRow("SIGHUP") << int(SIGHUP) << int(Way::Signal);
    QTest::newRow("SIGINT") << int(SIGINT) << int(Way::Signal);
    QTest::newRow("close request") << 0 << int(Way::CloseRequest);
    QTest::newRow("tray Kilépés") << 0 << int(Way::TrayExit);
}

void TestExitPaths::wallpaperGivenBackOnGnome()
{
    QFETCH(int, signal);
    QFETCH(int, event);
    const int factor = timeScale();
    // What ProgramProcess gives the program, so the test's gsettings, the
    // dconf service the bus starts and the program share one store.
    QHash<QString, QString> session { { QStringLiteral("XDG_CONFIG_HOME"),
                                          m_dir->filePath(QStringLiteral("config")) },
        { QStringLiteral("XDG_RUNTIME_DIR"), m_dir->path() },
        { QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("dconf") },
        { QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME") } };
    QProcess bus;
    {
        EnvironmentOverlay overlay(session);
        bus.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1") });
        QVERIFY2(bus.waitForReadyRead(10000), "dbus-daemon is needed");
    }
    const auto stopBus = qScopeGuard([&bus] {
        bus.terminate();
        bus.waitForFinished(5000);
    });
    session.insert(
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(bus.readLine().trimmed()));
    const auto gsettings = [&session](const QStringList &arguments) {
        EnvironmentOverlay overlay(session);
        QProcess p;
        p.start(QStringLiteral("gsettings"), arguments);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput().trimmed());
    };
    const QString schema = QStringLiteral("org.gnome.desktop.background");
    const QString light = QStringLiteral("'file:///usr/share/backgrounds/own-l.png'");
    const QString dark = QStringLiteral("'file:///usr/share/backgrounds/own-d.png'");
    gsettings({ QStringLiteral("set"), schema, QStringLiteral("picture-uri"), light });
    gsettings({ QStringLiteral("set"), schema, QStringLiteral("picture-uri-dark"), dark });
    QCOMPARE(gsettings({ QStringLiteral("get"), schema, QStringLiteral("picture-uri") }), light);

    QVERIFY(writeStore(*m_dir, storeContent(0, 0, 1)));
    DemoSite site;
    QVERIFY(site.isRunning());
    ProgramProcess program(site, *m_dir, {}, session);
    const qint64 pid = program.process.processId();
    QVERIFY(waitFor(
        [&] {
            return gsettings({ QStringLiteral("get"), schema, QStringLiteral("picture-uri-dark") })
                .contains(QLatin1String("wallpaper-a.bmp"));
        },
        30000 * factor));

    QElapsedTimer since;
    if (Way(event) == Way::TrayExit) {
        QStringList icons;
        QVERIFY(waitFor([&] { return (icons = trayIcons(pid)).size() == 2; }, 10000 * factor));
        QVERIFY2(
            openTrayMenuAt(pid, icons.first(), 1), "no popup menu on the tray icon's right button");
        since.start();
        pressReturn();
    } else {
        since.start();
        if (signal)
            QCOMPARE(::kill(pid_t(pid), signal), 0);
        else
            QVERIFY(requestClose(program.process));
    }
    const QString ended = endedCleanly(program, since, kGiveBackLimitMs * factor,
        QStringLiteral("GNOME, ") + QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY2(ended.isEmpty(), qPrintable(ended));
    QCOMPARE(gsettings({ QStringLiteral("get"), schema, QStringLiteral("picture-uri") }), light);
    QCOMPARE(
        gsettings({ QStringLiteral("get"), schema, QStringLiteral("picture-uri-dark") }), dark);
}

// A start-up box open, the window not shown yet: the first-run notice, or
// the "no connection" box (the connection test refused). A signal ends the
// program with the box.
void TestExitPaths::exitWithAStartUpBoxOpen_data()
{
    QTest::addColumn<bool>("firstRun"); // else no connection
    QTest::addColumn<int>("signal");
    for (bool firstRun : { true, false }) {
        const char *box = firstRun ? "first-run notice" : "no connection";
        QTest::addRow("%s | SIGTERM", box) << firstRun << int(SIGTERM);
        QTest::addRow("%s | SIGHUP", box) << firstRun << int(SIGHUP);
    }
}

void TestExitPaths::exitWithAStartUpBoxOpen()
{
    QFETCH(bool, firstRun);
    QFETCH(int, signal);
    const int factor = timeScale();
    QVERIFY(writeStore(*m_dir, storeContent(0, 0, 0, false, firstRun)));
    DemoSite site;
    QVERIFY(site.isRunning());
    ClosedPort closed;
    QHash<QString, QString> env;
    if (!firstRun)
        env.insert(QStringLiteral("LUMORA_SERVER_ADDRESS"), QString::fromLatin1(closed.address()));
    ProgramProcess program(site, *m_dir, {}, env);
    const qint64 pid = program.process.processId();
    QVERIFY(waitFor([&] { return visibleWindows(pid).boxes == 1; }, 30000 * factor));
    QCOMPARE(visibleWindows(pid).main, 0);

    QElapsedTimer since;
    since.start();
    QCOMPARE(::kill(pid_t(pid), signal), 0);
    const QString ended
        = endedCleanly(program, since, 1000 * factor, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(ended.isEmpty(), qPrintable(ended));
    // Nothing of the refresh was asked for.
    QCOMPARE(site.requestCount("/atlag.php"), 0);
}

// The same on sway (Wayland): the user's background (swaybg, as sway runs
// it) is back when the program has ended. The close request is sway's
// kill; "Kilépés" comes from the tray's menu over D-Bus (waybar's host).
void TestExitPaths::wallpaperGivenBackOnSway_data()
{
    QTest::addColumn<int>("signal"); // 0: not a signal
    QTest::addColumn<int>("event");
    QTest::newRow("SIGTERM") << int(SIGTERM) << int(Way::Signal);
    QTest::newRow("SIGHUP") << int(SIGHUP) << int(Way::Signal);
    QTest::newRow("SIGINT") << int(SIGINT) << int(Way::Signal);
    QTest::newRow("close request") << 0 << int(Way::CloseRequest);
    QTest::newRow("tray Kilépés") << 0 << int(Way::TrayExit);
}

void TestExitPaths::wallpaperGivenBackOnSway()
{
    QFETCH(int, signal);
    QFETCH(int, event);
    const int factor = timeScale();
    DesktopSession session(DesktopSession::Kind::SwayWaybar);
    QVERIFY2(session.isUp(), qPrintable(session.failure()));
    // The user's own background: a flat picture, fitted.
    const QString own = m_dir->filePath(QStringLiteral("own.ppm"));
    {
        QFile picture(own);
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.write("P6\n4 4\n255\n" + QByteArray(4 * 4 * 3, '\x66'));
    }
    QVERIFY(session
                .run(QStringLiteral("swaymsg"),
                    { QStringLiteral("output * bg ") + own + QStringLiteral(" fit") })
                .contains("\"success\": true"));
    QVERIFY(waitFor([&] { return sessionSwaybg(session).contains(own); }, 10000 * factor));

    QVERIFY(writeStore(*m_dir, storeContent(0, 0, 1)));
    DemoSite site;
    QVERIFY(site.isRunning());
    ProgramProcess program(site, *m_dir, {}, session.variables());
    const qint64 pid = program.process.processId();
    QVERIFY(
        waitFor([&] { return sessionSwaybg(session).contains(QLatin1String("wallpaper-a.bmp")); },
            30000 * factor));

    QElapsedTimer since;
    if (Way(event) == Way::TrayExit) {
        StatusNotifierItems tray(session.bus());
        QList<StatusNotifierItems::Item> items;
        QVERIFY(waitFor([&] { return (items = tray.ofProcess(pid)).size() == 2; }, 10000 * factor));
        since.start();
        QVERIFY(tray.click(items.first(), QStringLiteral("Kilépés")));
    } else if (Way(event) == Way::CloseRequest) {
        since.start();
        const QByteArray answer
            = session.run(QStringLiteral("swaymsg"), { QStringLiteral("[pid=%1] kill").arg(pid) });
        QVERIFY2(answer.contains("\"success\": true"), answer.constData());
    } else {
        since.start();
        QCOMPARE(::kill(pid_t(pid), signal), 0);
    }
    const QString ended = endedCleanly(program, since, kGiveBackLimitMs * factor,
        QStringLiteral("sway, ") + QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY2(ended.isEmpty(), qPrintable(ended));
    QVERIFY(waitFor([&] { return sessionSwaybg(session).contains(own); }, 10000 * factor));
    QVERIFY(!sessionSwaybg(session).contains(QLatin1String("wallpaper-")));
}

QTEST_GUILESS_MAIN(TestExitPaths)
#include "test_exitpaths.moc"
