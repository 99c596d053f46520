// The real program interrupted at every phase of its start-up and of its
// first refresh by every outside event a user or a session sends. Each row
// states its outcome:
//   exit     exit code 0 within a second of the event, no crash, no
//            sanitizer report;
//   goes on  the start-up refresh runs exactly once (six readings, three
//            maps) and no box appears; where the event asked for the
//            window, it is on the screen;
//   gate     as "goes on", with the gate message as the one box: a refresh
//            asked for during a refresh (it never runs twice).
// Events that have no target in a phase (no window on the screen yet, no
// tray before the tray host comes) have no row there. While the update
// question is open, the icons an XEmbed tray holds are windows of the
// program, which the modal question blocks; a StatusNotifierItem host
// (xfce4-panel) speaks to the program over D-Bus and is not blocked, so the
// tray rows of that phase run in such a session.
#include "support/closedport.h"
#include "support/desktopsession.h"
#include "support/environmentoverlay.h"
#include "support/fakegsettings.h"
#include "support/programprocess.h"
#include "support/stalledlistener.h"
#include "support/statusnotifier.h"
#include "support/timing.h"

#include <QElapsedTimer>
#include <QMap>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumora::test;

namespace {

enum class Phase { ConnectionTest, VersionFile, UpdateQuestion, TrayHost, Readings, Map };
enum class Event { Sigterm, CloseRequest, TrayExit, TrayClick, TrayDoubleClick, SecondStart, Refresh };
enum class Outcome { Exit, GoesOn, Gate };

bool seen(const DemoSite &site, const QByteArray &prefix)
{
    for (const auto &request : site.requests())
        if (request.target.startsWith(prefix))
            return true;
    return false;
}

int count(const DemoSite &site, const QByteArray &prefix)
{
    int n = 0;
    for (const auto &request : site.requests())
        n += request.target.startsWith(prefix);
    return n;
}

// An X display of the test's own, with no tray host until one is started:
// a session whose panel comes after the program.
class LateTrayDisplay
{
public:
    LateTrayDisplay()
    {
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1024x768x24"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (m_server.waitForReadyRead(10000))
            m_display = QStringLiteral(":") + QString::fromLatin1(m_server.readLine().trimmed());
    }
    ~LateTrayDisplay()
    {
        for (QProcess *process : {&m_tray, &m_server}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                process->waitForFinished(5000);
            }
        }
    }
    QString name() const { return m_display; }
    qint64 serverPid() const { return m_server.processId(); }
    void startTray()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        m_tray.setProcessEnvironment(env);
        m_tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom")});
    }

private:
    QProcess m_server;
    QProcess m_tray;
    QString m_display;
};

QByteArray x11Tool(const QString &display, const QString &tool, const QStringList &arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(tool, arguments);
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

QStringList xdotool(const QString &display, const QStringList &arguments)
{
    return QString::fromLocal8Bit(x11Tool(display, QStringLiteral("xdotool"), arguments))
        .split(u'\n', Qt::SkipEmptyParts);
}

// The visible windows of the process carry the program's title: the main
// window, its boxes (transient for it) and the tray icons (small windows
// the tray holds, of the override kind).
enum class Kind { Main, Box, TrayIcon };

// Viewable windows only: xdotool's own visibility test misses the icons
// embedded in the tray.
QList<QPair<QString, Kind>> visibleWindowKinds(qint64 pid, const QString &display)
{
    QList<QPair<QString, Kind>> result;
    // By process alone: the icons' titles do not always answer a search.
    const QStringList ids = xdotool(display, {QStringLiteral("search"), QStringLiteral("--pid"),
                                              QString::number(pid)});
    for (const QString &id : ids) {
        if (!x11Tool(display, QStringLiteral("xwininfo"), {QStringLiteral("-id"), id})
                 .contains("IsViewable"))
            continue;
        const QByteArray properties = x11Tool(display, QStringLiteral("xprop"),
            {QStringLiteral("-id"), id, QStringLiteral("WM_NAME"), QStringLiteral("WM_TRANSIENT_FOR"),
             QStringLiteral("_NET_WM_WINDOW_TYPE")});
        // An icon has no title until the tray has asked for one.
        if (properties.contains("_KDE_NET_WM_WINDOW_TYPE_OVERRIDE, _NET_WM_WINDOW_TYPE_NORMAL"))
            result.append({id, Kind::TrayIcon});
        else if (!properties.contains(kWindowTitle.toUtf8()))
            continue; // menus, tooltips
        else if (properties.contains("window id"))
            result.append({id, Kind::Box});
        else
            result.append({id, Kind::Main});
    }
    return result;
}

// Polls with the real clock (each look at the screen takes a while).
bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

struct Windows
{
    int main = 0;
    int boxes = 0;
};

Windows visibleWindows(qint64 pid, const QString &display = QString())
{
    Windows result;
    for (const auto &[id, kind] : visibleWindowKinds(pid, display)) {
        result.main += kind == Kind::Main;
        result.boxes += kind == Kind::Box;
    }
    return result;
}

QStringList trayIcons(qint64 pid)
{
    QStringList icons;
    for (const auto &[id, kind] : visibleWindowKinds(pid, QString()))
        if (kind == Kind::TrayIcon)
            icons << id;
    return icons;
}

QString mainWindow(qint64 pid, const QString &display = QString())
{
    for (const auto &[id, kind] : visibleWindowKinds(pid, display))
        if (kind == Kind::Main)
            return id;
    return QString();
}

// Closes the boxes only, as their close box does (an OK, or a No).
void closeBoxes(qint64 pid, const QString &display)
{
    for (const auto &[id, kind] : visibleWindowKinds(pid, display))
        if (kind == Kind::Box)
            x11Tool(display, QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), id});
}

void clickTray(const QString &icon, int button, int times = 1)
{
    xdotool(QString(), {QStringLiteral("mousemove"), QStringLiteral("--window"), icon,
                        QStringLiteral("4"), QStringLiteral("4"), QStringLiteral("click"),
                        QStringLiteral("--repeat"), QString::number(times),
                        QStringLiteral("--delay"), QStringLiteral("80"), QString::number(button)});
}

// The windows of the process on the screen, its popup menu among them.
qsizetype shownWindows(qint64 pid)
{
    return xdotool(QString(), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--pid"), QString::number(pid)})
        .size();
}

// Right click on the icon, and once the popup is up, the keyboard on the
// menu item that many places from the end (1: "Kilépés", 3: "Frissítés");
// Return chooses it. False when no popup came.
bool openTrayMenuAt(qint64 pid, const QString &icon, int fromEnd)
{
    const qsizetype before = shownWindows(pid);
    clickTray(icon, 3);
    if (!waitFor([&] { return shownWindows(pid) > before; }, 10000 * timeScale()))
        return false;
    QStringList keys{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")};
    for (int i = 0; i < fromEnd; ++i)
        keys << QStringLiteral("Up");
    xdotool(QString(), keys);
    return true;
}

void pressReturn()
{
    xdotool(QString(), {QStringLiteral("key"), QStringLiteral("Return")});
}

// A GNOME session whose gsettings is the stand-in, first on the program's PATH.
class FakeGnome
{
public:
    explicit FakeGnome(const QTemporaryDir &dir)
        : m_bin(dir.filePath(QStringLiteral("bin")))
        , m_tool(dir.filePath(QStringLiteral("tool")))
    {
        QDir().mkpath(m_bin);
        QDir().mkpath(m_tool);
        QFile script(m_bin + QStringLiteral("/gsettings"));
        m_ready = script.open(QIODevice::WriteOnly) && script.write(kFakeGsettings) > 0;
        script.close();
        m_ready = m_ready && script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    bool isReady() const { return m_ready; }
    QHash<QString, QString> variables() const
    {
        return {{QStringLiteral("PATH"), m_bin + u':' + qEnvironmentVariable("PATH")},
                {QStringLiteral("FAKE_GSETTINGS_DIR"), m_tool},
                {QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME")}};
    }
    void hang(bool on)
    {
        QFile file(m_tool + QStringLiteral("/hang"));
        if (on)
            file.open(QIODevice::WriteOnly);
        else
            file.remove();
    }
    QStringList calls() const
    {
        QFile file(m_tool + QStringLiteral("/calls"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // Where a KernelHeldPipe makes every call wait for good.
    QString heldPipe() const { return m_tool + QStringLiteral("/held"); }
    QString key(const QString &name) const
    {
        QFile file(m_tool + QStringLiteral("/key-") + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().trimmed())
                                              : QString();
    }

private:
    QString m_bin;
    QString m_tool;
    bool m_ready = false;
};

// What the descriptors of a process point at ("socket:[123]", "pipe:[45]",
// a path), by number: the links' own text (Qt would make a relative one a path).
QMap<int, QString> descriptors(qint64 pid)
{
    QMap<int, QString> result;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    const QDir::Filters filters = QDir::System | QDir::Files | QDir::NoDotAndDotDot;
    for (const QString &name : QDir(folder).entryList(filters)) {
        char target[512];
        const ssize_t length
            = ::readlink(QFile::encodeName(folder + u'/' + name).constData(), target, sizeof target);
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
            m_splice = std::thread(
                [this] { ::splice(m_socket[0], nullptr, m_pipe, nullptr, 1, 0); });
    }
    ~KernelHeldPipe()
    {
        release();
        for (int fd : {m_pipe, m_socket[0], m_socket[1]})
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
    int m_socket[2] = {-1, -1};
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
        return {' ', false};
    const QByteArray fields = stat.readAll();
    const qsizetype afterName = fields.lastIndexOf(')');
    const char state
        = afterName > 0 && afterName + 2 < fields.size() ? fields.at(afterName + 2) : ' ';
    quint64 pending = 0; // a bit per signal, SIGKILL's is 1 << 8
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigPnd:") || line.startsWith("ShdPnd:"))
            pending |= line.mid(7).trimmed().toULongLong(nullptr, 16);
    return {state, (pending & (quint64(1) << (SIGKILL - 1))) != 0};
}

// An exit that gives the user's wallpaper back waits for the desktop's tool
// up to the wallpaper's budget (3 s), no longer.
constexpr int kGiveBackLimitMs = 3500;

// Waits for the program to end after an event at `since`, prints the time
// it took (for the closing note) and tells what was wrong: not ended within
// `limitMs`, not a normal exit with 0, a sanitizer report. Empty when fine.
QString endedCleanly(ProgramProcess &program, const QElapsedTimer &since, int limitMs,
                     const QString &what)
{
    if (!program.process.waitForFinished(limitMs + 5000 * timeScale()))
        return what + QStringLiteral(": still running");
    const qint64 took = since.elapsed();
    qInfo("%s: ended in %lld ms", qPrintable(what), took);
    if (took >= limitMs)
        return what + QStringLiteral(": %1 ms").arg(took);
    if (program.process.exitStatus() != QProcess::NormalExit || program.process.exitCode() != 0)
        return what + QStringLiteral(": exit code %1").arg(program.process.exitCode());
    return QString::fromLocal8Bit(program.sanitizerReport());
}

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

// Holds the start-up or its first refresh in a phase: the connection test
// hangs (the listener stalls), or the site answers the phase's request late.
bool holdIn(Phase phase, DemoSite &site, StalledListener &stalled)
{
    if (phase != Phase::ConnectionTest)
        stalled.release();
    switch (phase) {
    case Phase::VersionFile: return site.control("delay=3000&path=/rss/");
    case Phase::Readings: return site.control("delay=2000&path=/atlag.php");
    case Phase::Map: return site.control("delay=2000&path=/kep.php?kep=felhokep");
    default: return true;
    }
}

const char *phaseName(Phase phase)
{
    switch (phase) {
    case Phase::ConnectionTest: return "connection test";
    case Phase::VersionFile: return "version file";
    case Phase::UpdateQuestion: return "update question";
    case Phase::TrayHost: return "tray host, /m";
    case Phase::Readings: return "first refresh's readings";
    case Phase::Map: return "a map";
    }
    return "";
}

const char *eventName(Event event)
{
    switch (event) {
    case Event::Sigterm: return "SIGTERM";
    case Event::CloseRequest: return "close request";
    case Event::TrayExit: return "tray Kilépés";
    case Event::TrayClick: return "tray click";
    case Event::TrayDoubleClick: return "tray double click";
    case Event::SecondStart: return "second start";
    case Event::Refresh: return "refresh";
    }
    return "";
}

} // namespace

class TestLifecycleTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void interrupted_data();
    void interrupted();
    void interruptedOnSway_data();
    void interruptedOnSway();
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

void TestLifecycleTable::initTestCase()
{
    for (const char *tool : {"xdotool", "xprop", "xwininfo", "wmctrl", "Xvfb", "trayer",
                             "gsettings", "dbus-daemon"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
}

void TestLifecycleTable::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(writeStore(*m_dir));
}

void TestLifecycleTable::interrupted_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("outcome");

    const auto row = [](Phase phase, Event event, Outcome outcome) {
        const char *what = outcome == Outcome::Exit ? "exit" : outcome == Outcome::Gate ? "gate" : "goes on";
        QTest::addRow("%s | %s -> %s", phaseName(phase), eventName(event), what)
            << int(phase) << int(event) << int(outcome);
    };
    // Before the window is shown: the tray is there, the window is not.
    for (Phase phase : {Phase::ConnectionTest, Phase::VersionFile}) {
        row(phase, Event::Sigterm, Outcome::Exit);
        row(phase, Event::TrayExit, Outcome::Exit);
        row(phase, Event::TrayClick, Outcome::GoesOn);
        row(phase, Event::TrayDoubleClick, Outcome::GoesOn);
        row(phase, Event::SecondStart, Outcome::GoesOn);
        row(phase, Event::Refresh, Outcome::GoesOn); // the tray menu's "Frissítés"
    }
    // The update question is modal: its close box answers it (No). The
    // tray's events come from a StatusNotifierItem host.
    row(Phase::UpdateQuestion, Event::Sigterm, Outcome::Exit);
    row(Phase::UpdateQuestion, Event::CloseRequest, Outcome::GoesOn);
    row(Phase::UpdateQuestion, Event::TrayExit, Outcome::Exit);
    row(Phase::UpdateQuestion, Event::TrayClick, Outcome::GoesOn);
    row(Phase::UpdateQuestion, Event::SecondStart, Outcome::GoesOn);
    row(Phase::UpdateQuestion, Event::Refresh, Outcome::GoesOn); // the tray menu's "Frissítés"
    // No tray and no window yet: a signal or a knock is all that can come.
    row(Phase::TrayHost, Event::Sigterm, Outcome::Exit);
    row(Phase::TrayHost, Event::SecondStart, Outcome::GoesOn);
    // The window is up and its first refresh waits.
    for (Phase phase : {Phase::Readings, Phase::Map}) {
        row(phase, Event::Sigterm, Outcome::Exit);
        row(phase, Event::CloseRequest, Outcome::Exit);
        row(phase, Event::TrayExit, Outcome::Exit);
        row(phase, Event::TrayClick, Outcome::GoesOn);
        row(phase, Event::TrayDoubleClick, Outcome::GoesOn);
        row(phase, Event::SecondStart, Outcome::GoesOn);
        row(phase, Event::Refresh, Outcome::Gate); // the toolbar's button (F5)
    }
}

void TestLifecycleTable::interrupted()
{
    QFETCH(int, phase);
    QFETCH(int, event);
    QFETCH(int, outcome);
    const Phase p = Phase(phase);
    const Event e = Event(event);
    const Outcome o = Outcome(outcome);
    // Limits scale with the sanitizers' slowness, as the test time-outs do.
    const int factor = timeScale();

    QStringList siteArguments;
    if (p == Phase::UpdateQuestion)
        siteArguments << QStringLiteral("--fault") << QStringLiteral("version=131");
    DemoSite site(siteArguments);
    QVERIFY(site.isRunning());
    StalledListener stalled;
    QVERIFY(stalled.isListening());
    QVERIFY(holdIn(p, site, stalled));

    std::unique_ptr<LateTrayDisplay> lateTray;
    std::unique_ptr<DesktopSession> session;
    QHash<QString, QString> env{{QStringLiteral("LUMORA_SERVER_ADDRESS"),
                                 QString::fromLatin1(stalled.address())}};
    // The start-up phases as at login, started to the tray ("/m"): its icons
    // are there while the start-up waits (a plain start makes them once the
    // window is up).
    const bool toTray = p == Phase::ConnectionTest || p == Phase::VersionFile
        || p == Phase::UpdateQuestion || p == Phase::TrayHost;
    QStringList arguments;
    if (toTray)
        arguments << QStringLiteral("/m");
    if (p == Phase::TrayHost) {
        lateTray = std::make_unique<LateTrayDisplay>();
        QVERIFY(!lateTray->name().isEmpty());
        env.insert(QStringLiteral("DISPLAY"), lateTray->name());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    }
    const bool statusNotifier = p == Phase::UpdateQuestion
        && (e == Event::TrayExit || e == Event::TrayClick || e == Event::Refresh);
    if (statusNotifier) {
        session = std::make_unique<DesktopSession>(DesktopSession::Kind::Xfce4Panel);
        QVERIFY2(session->isUp(), qPrintable(session->failure()));
    }
    const QString display = lateTray ? lateTray->name() : session ? session->display() : QString();
    std::optional<EnvironmentOverlay> inSession;
    if (session)
        inSession.emplace(session->variables());
    ProgramProcess program(site, *m_dir, arguments, env);
    inSession.reset();
    const qint64 pid = program.process.processId();

    // Wait for the phase.
    const int wait = 30000 * factor;
    switch (p) {
    case Phase::ConnectionTest:
    case Phase::VersionFile:
        QVERIFY(waitFor([&] { return trayIcons(pid).size() == 2; }, wait));
        if (p == Phase::VersionFile)
            QVERIFY(waitFor([&] { return seen(site, "/rss/vavudu.ver"); }, wait));
        else // the connection test holds the start-up before the version file
            QVERIFY(!seen(site, "/rss/"));
        QVERIFY(!seen(site, "/atlag.php"));
        QCOMPARE(visibleWindows(pid, display).main, 0);
        break;
    case Phase::UpdateQuestion:
        QVERIFY(waitFor([&] { return visibleWindows(pid, display).boxes == 1; }, wait));
        break;
    case Phase::TrayHost:
        // The lock is taken (in the runtime folder) and no window is made yet.
        QVERIFY(waitFor(
            [&] { return !QDir(m_dir->path()).entryList({QStringLiteral("*.lock")}).isEmpty(); },
            wait));
        QTest::qWait(300);
        QCOMPARE(visibleWindowKinds(pid, display).size(), 0);
        break;
    case Phase::Readings:
        QVERIFY(waitFor([&] { return seen(site, "/atlag.php"); }, wait));
        QVERIFY(waitFor([&] { return visibleWindows(pid).main == 1; }, wait));
        break;
    case Phase::Map:
        QVERIFY(waitFor([&] { return seen(site, "/kep.php?kep=felhokep"); }, wait));
        break;
    }
    QCOMPARE(program.process.state(), QProcess::Running);
    // Still in that phase: nothing of the next step has been asked for.
    if (p == Phase::Readings)
        QVERIFY(!seen(site, "/getdata.php"));
    if (p == Phase::Map)
        QVERIFY(!seen(site, "/kep.php?kep=legnyomasterkep"));

    // The event.
    QElapsedTimer sinceEvent;
    sinceEvent.start();
    std::unique_ptr<ProgramProcess> second;
    switch (e) {
    case Event::Sigterm:
        program.process.terminate();
        break;
    case Event::CloseRequest:
        requestClose(program.process);
        break;
    case Event::TrayExit:
    case Event::TrayClick:
    case Event::TrayDoubleClick:
    case Event::Refresh: {
        if (e == Event::Refresh && (p == Phase::Readings || p == Phase::Map)) {
            const QString main = mainWindow(pid, display);
            QVERIFY(!main.isEmpty());
            sinceEvent.restart();
            xdotool(display, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), main,
                              QStringLiteral("key"), QStringLiteral("F5")});
            break;
        }
        if (session) {
            StatusNotifierItems tray(session->bus());
            QList<StatusNotifierItems::Item> items;
            QVERIFY(waitFor([&] { return (items = tray.ofProcess(pid)).size() == 2; }, 5000 * factor));
            sinceEvent.restart();
            if (e == Event::TrayClick)
                QVERIFY(tray.activate(items.first()));
            else
                QVERIFY(tray.click(items.first(),
                    e == Event::TrayExit ? QStringLiteral("Kilépés") : QStringLiteral("Frissítés")));
            break;
        }
        QStringList icons;
        QVERIFY(waitFor([&] { return (icons = trayIcons(pid)).size() == 2; }, 5000 * factor));
        const bool click = e == Event::TrayClick || e == Event::TrayDoubleClick;
        if (!click)
            QVERIFY2(openTrayMenuAt(pid, icons.first(), e == Event::TrayExit ? 1 : 3),
                     "no popup menu on the tray icon's right button");
        sinceEvent.restart();
        if (click)
            clickTray(icons.first(), 1, e == Event::TrayDoubleClick ? 2 : 1);
        else
            pressReturn();
        break;
    }
    case Event::SecondStart:
        second = std::make_unique<ProgramProcess>(site, *m_dir, QStringList(), env);
        QVERIFY(second->process.waitForFinished(10000 * factor));
        QCOMPARE(second->process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->process.exitCode(), 0);
        break;
    }

    if (o == Outcome::Exit) {
        QVERIFY(program.process.waitForFinished(5000 * factor));
        const qint64 took = sinceEvent.elapsed();
        qInfo("%s, %s: ended in %lld ms", phaseName(p), eventName(e), took);
        QVERIFY2(took < 1000 * factor, qPrintable(QStringLiteral("%1 ms").arg(took)));
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
        QVERIFY2(program.sanitizerReport().isEmpty(), program.sanitizerReport().constData());
        return;
    }

    // The start-up goes on.
    if (p == Phase::ConnectionTest)
        stalled.release();
    if (p == Phase::TrayHost)
        lateTray->startTray();
    if (p == Phase::UpdateQuestion && e != Event::CloseRequest) {
        QTest::qWait(300);
        QCOMPARE(visibleWindows(pid, display).boxes, 1);
        closeBoxes(pid, display); // the question answered No by its close box
    }
    if (o == Outcome::Gate) {
        // The gate message, once; the refresh goes on when it is closed.
        QVERIFY(waitFor([&] { return visibleWindows(pid, display).boxes == 1; }, 10000 * factor));
        QTest::qWait(300);
        QCOMPARE(visibleWindows(pid, display).boxes, 1);
        closeBoxes(pid, display);
    }
    QVERIFY(waitFor([&] { return count(site, "/kep.php?kep=legnyomasterkep") == 1; }, 30000 * factor));
    // Time for anything that would wrongly follow: a second refresh, a box.
    // A refresh asked for during the first one and wrongly put off would
    // come when the gate reopens, 20 s after the first refresh ended.
    QTest::qWait(e == Event::Refresh ? 20000 + 2000 * factor : 1500);
    QCOMPARE(program.process.state(), QProcess::Running);
    QCOMPARE(count(site, "/atlag.php"), 1);
    QCOMPARE(count(site, "/getdata.php"), 5);
    QCOMPARE(count(site, "/kep.php"), 3);
    const Windows windows = visibleWindows(pid, display);
    QCOMPARE(windows.boxes, 0);
    // Asked for, the window is on the screen; a "/m" start stays in the tray otherwise.
    const bool windowWanted = !toTray || e == Event::TrayClick || e == Event::TrayDoubleClick
        || e == Event::SecondStart || e == Event::Refresh;
    QCOMPARE(windows.main, windowWanted ? 1 : 0);

    // And it still ends on request.
    program.process.terminate();
    QVERIFY(program.process.waitForFinished(5000 * factor));
    QCOMPARE(program.process.exitCode(), 0);
    QVERIFY2(program.sanitizerReport().isEmpty(), program.sanitizerReport().constData());
}

// A representative part of the table on sway (Wayland), the program native
// there: the tray is waybar's StatusNotifierItem host, spoken to over D-Bus;
// the close request is sway's kill. Windows (boxes too) are sway's view.
void TestLifecycleTable::interruptedOnSway_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("outcome");
    const auto row = [](Phase phase, Event event, Outcome outcome) {
        QTest::addRow("%s | %s -> %s", phaseName(phase), eventName(event),
                      outcome == Outcome::Exit ? "exit" : "goes on")
            << int(phase) << int(event) << int(outcome);
    };
    row(Phase::ConnectionTest, Event::Sigterm, Outcome::Exit);
    row(Phase::ConnectionTest, Event::TrayClick, Outcome::GoesOn);
    row(Phase::VersionFile, Event::TrayExit, Outcome::Exit);
    row(Phase::VersionFile, Event::SecondStart, Outcome::GoesOn);
    row(Phase::Readings, Event::CloseRequest, Outcome::Exit);
    row(Phase::Map, Event::Sigterm, Outcome::Exit);
    row(Phase::Map, Event::TrayExit, Outcome::Exit);
}

void TestLifecycleTable::interruptedOnSway()
{
    QFETCH(int, phase);
    QFETCH(int, event);
    QFETCH(int, outcome);
    const Phase p = Phase(phase);
    const Event e = Event(event);
    const int factor = timeScale();

    DemoSite site;
    QVERIFY(site.isRunning());
    StalledListener stalled;
    QVERIFY(stalled.isListening());
    QVERIFY(holdIn(p, site, stalled));
    DesktopSession session(DesktopSession::Kind::SwayWaybar);
    QVERIFY2(session.isUp(), qPrintable(session.failure()));
    QHash<QString, QString> env = session.variables();
    env.insert(QStringLiteral("LUMORA_SERVER_ADDRESS"), QString::fromLatin1(stalled.address()));
    // The start-up phases as at login, to the tray.
    const bool toTray = p == Phase::ConnectionTest || p == Phase::VersionFile;
    ProgramProcess program(site, *m_dir, toTray ? QStringList{QStringLiteral("/m")} : QStringList(),
                           env);
    const qint64 pid = program.process.processId();
    const auto windows = [&] { return session.visibleWindows(pid, kWindowTitle).size(); };
    StatusNotifierItems tray(session.bus());
    QList<StatusNotifierItems::Item> items;

    const int wait = 30000 * factor;
    QVERIFY(waitFor([&] { return (items = tray.ofProcess(pid)).size() == 2; }, wait));
    switch (p) {
    case Phase::ConnectionTest:
        QVERIFY(!seen(site, "/rss/"));
        QCOMPARE(windows(), 0);
        break;
    case Phase::VersionFile:
        QVERIFY(waitFor([&] { return seen(site, "/rss/vavudu.ver"); }, wait));
        QVERIFY(!seen(site, "/atlag.php"));
        QCOMPARE(windows(), 0);
        break;
    case Phase::Readings:
        QVERIFY(waitFor([&] { return seen(site, "/atlag.php"); }, wait));
        QVERIFY(waitFor([&] { return windows() == 1; }, wait));
        QVERIFY(!seen(site, "/getdata.php"));
        break;
    default:
        QVERIFY(waitFor([&] { return seen(site, "/kep.php?kep=felhokep"); }, wait));
        QVERIFY(!seen(site, "/kep.php?kep=legnyomasterkep"));
        break;
    }
    QCOMPARE(program.process.state(), QProcess::Running);

    QElapsedTimer since;
    since.start();
    switch (e) {
    case Event::Sigterm:
        program.process.terminate();
        break;
    case Event::CloseRequest: {
        const QByteArray answer
            = session.run(QStringLiteral("swaymsg"), {QStringLiteral("[pid=%1] kill").arg(pid)});
        QVERIFY2(answer.contains("\"success\": true"), answer.constData());
        break;
    }
    case Event::TrayExit:
        QVERIFY(tray.click(items.first(), QStringLiteral("Kilépés")));
        break;
    case Event::TrayClick:
        QVERIFY(tray.activate(items.first()));
        break;
    default: {
        ProgramProcess second(site, *m_dir, QStringList(), env);
        QVERIFY(second.process.waitForFinished(10000 * factor));
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), 0);
        break;
    }
    }

    if (Outcome(outcome) == Outcome::Exit) {
        const QString ended = endedCleanly(program, since, 1000 * factor,
            QStringLiteral("sway, ") + QString::fromUtf8(QTest::currentDataTag()));
        QVERIFY2(ended.isEmpty(), qPrintable(ended));
        return;
    }
    // The start-up goes on: one refresh, no box, the window asked for on the screen.
    stalled.release();
    QVERIFY(waitFor([&] { return count(site, "/kep.php?kep=legnyomasterkep") == 1; }, wait));
    QTest::qWait(1500);
    QCOMPARE(program.process.state(), QProcess::Running);
    QCOMPARE(count(site, "/atlag.php"), 1);
    QCOMPARE(count(site, "/getdata.php"), 5);
    QCOMPARE(count(site, "/kep.php"), 3);
    QCOMPARE(windows(), 1);
    program.process.terminate();
    QVERIFY(program.process.waitForFinished(5000 * factor));
    QCOMPARE(program.process.exitCode(), 0);
    QVERIFY2(program.sanitizerReport().isEmpty(), program.sanitizerReport().constData());
}

// A desktop tool the refresh started, hanging: it holds none of the
// program's descriptors (the signal pair, the instance lock's socket and
// file, the display and bus connections, pipes). What the program itself
// inherited from this test is not its own and is left out.
void TestLifecycleTable::startedToolsHoldNoDescriptorOfOurs()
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
    const QString ended = endedCleanly(program, since, 1000 * timeScale(),
        QStringLiteral("tool hanging in the refresh, SIGTERM"));
    QVERIFY2(ended.isEmpty(), qPrintable(ended));
}

// A second start waits for the first copy's answer; the first is stopped and
// cannot answer. A signal ends the second start at once.
void TestLifecycleTable::secondStartEndsAtOnceOnSignal()
{
    DemoSite site;
    QVERIFY(site.isRunning());
    ProgramProcess first(site, *m_dir, {}, QHash<QString, QString>());
    const qint64 pid = first.process.processId();
    QVERIFY(waitFor([&] { return visibleWindows(pid).main == 1; }, 30000 * timeScale()));
    QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
    const auto resume = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });

    ProgramProcess second(site, *m_dir, {}, QHash<QString, QString>());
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
void TestLifecycleTable::closingWaitsOnAHungTool_data()
{
    QTest::addColumn<bool>("secondStart");
    QTest::addColumn<bool>("heldInKernel");
    QTest::newRow("nothing else") << false << false;
    QTest::newRow("a second start") << true << false;
    QTest::newRow("the tool held in the kernel past its kill") << false << true;
}

void TestLifecycleTable::closingWaitsOnAHungTool()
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
        QTest::qWait(200); // the splice under way
    } else {
        gnome.hang(true);
    }
    const auto unhang = qScopeGuard([&gnome] { gnome.hang(false); });

    QElapsedTimer since;
    since.start();
    program.process.terminate();
    std::unique_ptr<ProgramProcess> second;
    if (secondStart) {
        QTest::qWait(300);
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
    QCOMPARE(gnome.key(QStringLiteral("picture-uri")),
             QStringLiteral("'file:///home/user/own.png'"));
    QVERIFY2(second->sanitizerReport().isEmpty(), second->sanitizerReport().constData());
}

// A bare X11 session whose X server stops answering (stopped) while the
// refresh hands it the map: the exit does not wait for it. The window is
// elsewhere (off screen), so only the wallpaper's change meets the server.
void TestLifecycleTable::x11ChangeOnADisplayThatStopsAnswering()
{
    const int factor = timeScale();
    LateTrayDisplay x11;
    QVERIFY(!x11.name().isEmpty());
    QVERIFY(writeStore(*m_dir, storeContent(0, 0, 1)));
    DemoSite site;
    QVERIFY(site.isRunning());
    QCOMPARE(::kill(pid_t(x11.serverPid()), SIGSTOP), 0);
    const auto resume = qScopeGuard([&x11] { ::kill(pid_t(x11.serverPid()), SIGCONT); });
    const QHash<QString, QString> env{
        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")},
        {QStringLiteral("DISPLAY"), x11.name()},
        {QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11")},
        {QStringLiteral("XDG_CURRENT_DESKTOP"), QString()},
        {QStringLiteral("DESKTOP_SESSION"), QString()},
        {QStringLiteral("WAYLAND_DISPLAY"), QString()},
        // Neither the off-screen window's GL nor a tray over the bus meets the server.
        {QStringLiteral("QT_QPA_OFFSCREEN_NO_GLX"), QStringLiteral("1")},
        {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent")}};
    ProgramProcess program(site, *m_dir, {}, env);
    QVERIFY(waitFor([&] { return count(site, "/kep.php") == 3; }, 30000 * factor));
    // Time to write the bitmap and hand it to the server, which does not answer.
    QTest::qWait(1500);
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
void TestLifecycleTable::exitWhileTheBitmapIsConverted()
{
    const int factor = timeScale();
    const QString app = m_dir->filePath(QStringLiteral("app"));
    QVERIFY(QDir().mkpath(app));
    for (const char *name : {"lumora", "varosok.ini"}) {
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
    QCOMPARE(count(site, "/kep.php"), 3);
    QCOMPARE(visibleWindows(pid).main, 1);

    program.process.terminate();
    // The exit is under way (the window is gone) while the conversion waits.
    QVERIFY(waitFor([&] { return visibleWindows(pid).main == 0; }, 5000 * factor));
    QTest::qWait(300);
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
    const QString ended = endedCleanly(program, since, 1000 * factor,
        QStringLiteral("SIGTERM while the bitmap was converted"));
    QVERIFY2(ended.isEmpty(), qPrintable(ended));
    QVERIFY(QFile::exists(app + QStringLiteral("/tmp.bmp")));
    // Nothing was handed to the desktop in this run, so nothing is given
    // back either: no tool ran at all.
    QVERIFY2(gnome.calls().isEmpty(), qPrintable(gnome.calls().join(u'\n')));
}

// The ways out other than SIGTERM on a GNOME session (the real gsettings
// on a dconf store and a D-Bus session of the test's own): the user's own
// wallpaper, light and dark, is back when the program has ended.
void TestLifecycleTable::wallpaperGivenBackOnGnome_data()
{
    QTest::addColumn<int>("signal"); // 0: not a signal
    QTest::addColumn<int>("event");
    QTest::newRow("SIGHUP") << int(SIGHUP) << int(Event::Sigterm);
    QTest::newRow("SIGINT") << int(SIGINT) << int(Event::Sigterm);
    QTest::newRow("close request") << 0 << int(Event::CloseRequest);
    QTest::newRow("tray Kilépés") << 0 << int(Event::TrayExit);
}

void TestLifecycleTable::wallpaperGivenBackOnGnome()
{
    QFETCH(int, signal);
    QFETCH(int, event);
    const int factor = timeScale();
    // What ProgramProcess gives the program, so the test's gsettings, the
    // dconf service the bus starts and the program share one store.
    QHash<QString, QString> session{
        {QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config"))},
        {QStringLiteral("XDG_RUNTIME_DIR"), m_dir->path()},
        {QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("dconf")},
        {QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME")}};
    QProcess bus;
    {
        EnvironmentOverlay overlay(session);
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"),
                  QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY2(bus.waitForReadyRead(10000), "dbus-daemon is needed");
    }
    const auto stopBus = qScopeGuard([&bus] {
        bus.terminate();
        bus.waitForFinished(5000);
    });
    session.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QString::fromLatin1(bus.readLine().trimmed()));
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
    gsettings({QStringLiteral("set"), schema, QStringLiteral("picture-uri"), light});
    gsettings({QStringLiteral("set"), schema, QStringLiteral("picture-uri-dark"), dark});
    QCOMPARE(gsettings({QStringLiteral("get"), schema, QStringLiteral("picture-uri")}), light);

    QVERIFY(writeStore(*m_dir, storeContent(0, 0, 1)));
    DemoSite site;
    QVERIFY(site.isRunning());
    ProgramProcess program(site, *m_dir, {}, session);
    const qint64 pid = program.process.processId();
    QVERIFY(waitFor([&] {
        return gsettings({QStringLiteral("get"), schema, QStringLiteral("picture-uri-dark")})
            .contains(QLatin1String("wallpaper-a.bmp"));
    }, 30000 * factor));

    QElapsedTimer since;
    if (Event(event) == Event::TrayExit) {
        QStringList icons;
        QVERIFY(waitFor([&] { return (icons = trayIcons(pid)).size() == 2; }, 10000 * factor));
        QVERIFY2(openTrayMenuAt(pid, icons.first(), 1),
                 "no popup menu on the tray icon's right button");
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
    QCOMPARE(gsettings({QStringLiteral("get"), schema, QStringLiteral("picture-uri")}), light);
    QCOMPARE(gsettings({QStringLiteral("get"), schema, QStringLiteral("picture-uri-dark")}), dark);
}

// A start-up box open, the window not shown yet: the first-run notice, or
// the "no connection" box (the connection test refused). A signal ends the
// program with the box.
void TestLifecycleTable::exitWithAStartUpBoxOpen_data()
{
    QTest::addColumn<bool>("firstRun"); // else no connection
    QTest::addColumn<int>("signal");
    for (bool firstRun : {true, false}) {
        const char *box = firstRun ? "first-run notice" : "no connection";
        QTest::addRow("%s | SIGTERM", box) << firstRun << int(SIGTERM);
        QTest::addRow("%s | SIGHUP", box) << firstRun << int(SIGHUP);
    }
}

void TestLifecycleTable::exitWithAStartUpBoxOpen()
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
    QCOMPARE(count(site, "/atlag.php"), 0);
}

// The same on sway (Wayland): the user's background (swaybg, as sway runs
// it) is back when the program has ended. The close request is sway's
// kill; "Kilépés" comes from the tray's menu over D-Bus (waybar's host).
void TestLifecycleTable::wallpaperGivenBackOnSway_data()
{
    QTest::addColumn<int>("signal"); // 0: not a signal
    QTest::addColumn<int>("event");
    QTest::newRow("SIGTERM") << int(SIGTERM) << int(Event::Sigterm);
    QTest::newRow("SIGHUP") << int(SIGHUP) << int(Event::Sigterm);
    QTest::newRow("SIGINT") << int(SIGINT) << int(Event::Sigterm);
    QTest::newRow("close request") << 0 << int(Event::CloseRequest);
    QTest::newRow("tray Kilépés") << 0 << int(Event::TrayExit);
}

void TestLifecycleTable::wallpaperGivenBackOnSway()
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
    QVERIFY(session.run(QStringLiteral("swaymsg"), {QStringLiteral("output * bg ") + own
                                                    + QStringLiteral(" fit")})
                .contains("\"success\": true"));
    QVERIFY(waitFor([&] { return sessionSwaybg(session).contains(own); }, 10000 * factor));

    QVERIFY(writeStore(*m_dir, storeContent(0, 0, 1)));
    DemoSite site;
    QVERIFY(site.isRunning());
    ProgramProcess program(site, *m_dir, {}, session.variables());
    const qint64 pid = program.process.processId();
    QVERIFY(waitFor(
        [&] { return sessionSwaybg(session).contains(QLatin1String("wallpaper-a.bmp")); },
        30000 * factor));

    QElapsedTimer since;
    if (Event(event) == Event::TrayExit) {
        StatusNotifierItems tray(session.bus());
        QList<StatusNotifierItems::Item> items;
        QVERIFY(waitFor([&] { return (items = tray.ofProcess(pid)).size() == 2; }, 10000 * factor));
        since.start();
        QVERIFY(tray.click(items.first(), QStringLiteral("Kilépés")));
    } else if (Event(event) == Event::CloseRequest) {
        since.start();
        const QByteArray answer
            = session.run(QStringLiteral("swaymsg"), {QStringLiteral("[pid=%1] kill").arg(pid)});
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

QTEST_GUILESS_MAIN(TestLifecycleTable)
#include "test_lifecycle_table.moc"
