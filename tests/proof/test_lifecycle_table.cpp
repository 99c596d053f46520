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
#include "support/desktopsession.h"
#include "support/environmentoverlay.h"
#include "support/programprocess.h"
#include "support/stalledlistener.h"
#include "support/statusnotifier.h"
#include "support/timing.h"
#include "support/x11kit.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>
#include <optional>

using namespace lumora::test;

namespace {

enum class Phase { ConnectionTest, VersionFile, UpdateQuestion, TrayHost, Readings, Map };
enum class Event {
    Sigterm,
    CloseRequest,
    TrayExit,
    TrayClick,
    TrayDoubleClick,
    SecondStart,
    Refresh
};
enum class Outcome { Exit, GoesOn, Gate };

// Holds the start-up or its first refresh in a phase: the connection test
// hangs (the listener stalls), or the site answers the phase's request late.
bool holdIn(Phase phase, DemoSite &site, StalledListener &stalled)
{
    if (phase != Phase::ConnectionTest)
        stalled.release();
    switch (phase) {
    case Phase::VersionFile:
        return site.control("delay=3000&path=/rss/");
    case Phase::Readings:
        return site.control("delay=2000&path=/atlag.php");
    case Phase::Map:
        return site.control("delay=2000&path=/kep.php?kep=felhokep");
    default:
        return true;
    }
}

const char *phaseName(Phase phase)
{
    switch (phase) {
    case Phase::ConnectionTest:
        return "connection test";
    case Phase::VersionFile:
        return "version file";
    case Phase::UpdateQuestion:
        return "update question";
    case Phase::TrayHost:
        return "tray host, /m";
    case Phase::Readings:
        return "first refresh's readings";
    case Phase::Map:
        return "a map";
    }
    return "";
}

const char *eventName(Event event)
{
    switch (event) {
    case Event::Sigterm:
        return "SIGTERM";
    case Event::CloseRequest:
        return "close request";
    case Event::TrayExit:
        return "tray Kilépés";
    case Event::TrayClick:
        return "tray click";
    case Event::TrayDoubleClick:
        return "tray double click";
    case Event::SecondStart:
        return "second start";
    case Event::Refresh:
        return "refresh";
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

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestLifecycleTable::initTestCase()
{
    for (const char *tool :
        { "xdotool", "xprop", "xwininfo", "wmctrl", "Xvfb", "trayer", "gsettings", "dbus-daemon" })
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
        const char *what = outcome == Outcome::Exit ? "exit"
            : outcome == Outcome::Gate              ? "gate"
                                                    : "goes on";
        QTest::addRow("%s | %s -> %s", phaseName(phase), eventName(event), what)
            << int(phase) << int(event) << int(outcome);
    };
    // Before the window is shown: the tray is there, the window is not.
    for (Phase phase : { Phase::ConnectionTest, Phase::VersionFile }) {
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
    for (Phase phase : { Phase::Readings, Phase::Map }) {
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
    QHash<QString, QString> env { { QStringLiteral("LUMORA_SERVER_ADDRESS"),
        QString::fromLatin1(stalled.address()) } };
    // A refresh asked for during the start-up is looked for once the gate
    // has reopened: a short gate, and the program's word that it reopened.
    // The other rows keep the real gate, whose message they meet.
    const int gateMs = 3000 * factor;
    if (e == Event::Refresh) {
        env.insert(kRefreshGate, QString::number(gateMs));
        env.insert(kReportRefresh, QStringLiteral("1"));
    }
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
        env.insert(
            QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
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
            QVERIFY(waitFor([&] { return site.requestCount("/rss/vavudu.ver") > 0; }, wait));
        else // the connection test holds the start-up before the version file
            QCOMPARE(site.requestCount("/rss/"), 0);
        QCOMPARE(site.requestCount("/atlag.php"), 0);
        QCOMPARE(visibleWindows(pid, display).main, 0);
        break;
    case Phase::UpdateQuestion:
        QVERIFY(waitFor([&] { return visibleWindows(pid, display).boxes == 1; }, wait));
        break;
    case Phase::TrayHost:
        // The lock is taken (in the runtime folder) and no window is made yet.
        QVERIFY(waitFor(
            [&] { return !QDir(m_dir->path()).entryList({ QStringLiteral("*.lock") }).isEmpty(); },
            wait));
        // A short look: while the program waits for a tray host nothing can
        // be asked of it that would show it has gone past making windows.
        QTest::qWait(300 * factor);
        QCOMPARE(visibleWindowKinds(pid, display).size(), 0);
        break;
    case Phase::Readings:
        QVERIFY(waitFor([&] { return site.requestCount("/atlag.php") > 0; }, wait));
        QVERIFY(waitFor([&] { return visibleWindows(pid).main == 1; }, wait));
        break;
    case Phase::Map:
        QVERIFY(waitFor([&] { return site.requestCount("/kep.php?kep=felhokep") > 0; }, wait));
        break;
    }
    QCOMPARE(program.process.state(), QProcess::Running);
    // Still in that phase: nothing of the next step has been asked for.
    if (p == Phase::Readings)
        QCOMPARE(site.requestCount("/getdata.php"), 0);
    if (p == Phase::Map)
        QCOMPARE(site.requestCount("/kep.php?kep=legnyomasterkep"), 0);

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
            keysToWindow(main, { QStringLiteral("key"), QStringLiteral("F5") }, display);
            break;
        }
        if (session) {
            StatusNotifierItems tray(session->bus());
            QList<StatusNotifierItems::Item> items;
            QVERIFY(
                waitFor([&] { return (items = tray.ofProcess(pid)).size() == 2; }, 5000 * factor));
            sinceEvent.restart();
            if (e == Event::TrayClick)
                QVERIFY(tray.activate(items.first()));
            else
                QVERIFY(tray.click(items.first(),
                    e == Event::TrayExit ? QStringLiteral("Kilépés")
                                         : QStringLiteral("Frissítés")));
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
        // A short look: under the question the event shows nothing of its
        // own that would mark it handled; a second box it wrongly brought
        // would be closed with the question below, so it is counted now.
        QTest::qWait(300 * factor);
        QCOMPARE(visibleWindows(pid, display).boxes, 1);
        closeBoxes(pid, display); // the question answered No by its close box
    }
    if (o == Outcome::Gate) {
        // The gate message, once; the refresh goes on when it is closed.
        QVERIFY(waitFor([&] { return visibleWindows(pid, display).boxes == 1; }, 10000 * factor));
        // A short look for a second one beside it, which the closing below
        // would take too.
        QTest::qWait(300 * factor);
        QCOMPARE(visibleWindows(pid, display).boxes, 1);
        closeBoxes(pid, display);
    }
    QVERIFY(waitFor(
        [&] { return site.requestCount("/kep.php?kep=legnyomasterkep") == 1; }, 30000 * factor));
    // A refresh asked for during the first one and wrongly put off would
    // come by time, when the gate reopens after the first refresh ended; the
    // program reports the reopening once such a refresh has started.
    if (e == Event::Refresh) {
        QVERIFY(waitFor([&] { return program.reportCount("gate open") == 1; }, gateMs + wait));
        const QByteArrayList events = program.reported();
        QVERIFY2(events.mid(events.indexOf("refresh end done")).count("refresh start") == 0,
            events.join(", ").constData());
    }
    // Asked for, the window is on the screen; a "/m" start stays in the tray
    // otherwise (looked at now: the refresh asked for below brings it).
    const bool windowWanted = !toTray || e == Event::TrayClick || e == Event::TrayDoubleClick
        || e == Event::SecondStart || e == Event::Refresh;
    if (windowWanted)
        QVERIFY(waitFor([&] { return visibleWindows(pid, display).main == 1; }, 10000 * factor));
    Windows windows = visibleWindows(pid, display);
    QCOMPARE(windows.main, windowWanted ? 1 : 0);
    QCOMPARE(windows.boxes, 0);

    // Then a refresh asked for (F5, or the tray menu's "Frissítés" where the
    // tray speaks D-Bus or there is no window): the program takes it after
    // anything that would wrongly follow (a second refresh, a box). While
    // the gate is shut it gets the gate message; once reopened it runs.
    if (session) {
        StatusNotifierItems tray(session->bus());
        QList<StatusNotifierItems::Item> items;
        QVERIFY(waitFor([&] { return (items = tray.ofProcess(pid)).size() == 2; }, 5000 * factor));
        QVERIFY(tray.click(items.first(), QStringLiteral("Frissítés")));
    } else if (windowWanted) {
        const QString main = mainWindow(pid, display);
        QVERIFY(!main.isEmpty());
        if (lateTray) // no window manager there to activate it: the focus set directly
            xdotool(display,
                { QStringLiteral("windowfocus"), QStringLiteral("--sync"), main,
                    QStringLiteral("key"), QStringLiteral("F5") });
        else
            keysToWindow(main, { QStringLiteral("key"), QStringLiteral("F5") }, display);
    } else {
        const QStringList icons = trayIcons(pid);
        QCOMPARE(icons.size(), 2);
        QVERIFY2(
            openTrayMenuAt(pid, icons.first(), 3), "no popup menu on the tray icon's right button");
        pressReturn();
    }
    const int refreshes = e == Event::Refresh ? 2 : 1;
    if (e == Event::Refresh) {
        QVERIFY(waitFor([&] { return site.requestCount("/kep.php?kep=legnyomasterkep") == 2; },
            30000 * factor));
    } else {
        QVERIFY(waitFor([&] { return visibleWindows(pid, display).boxes == 1; }, 10000 * factor));
    }
    QCOMPARE(program.process.state(), QProcess::Running);
    QCOMPARE(site.requestCount("/atlag.php"), refreshes);
    QCOMPARE(site.requestCount("/getdata.php"), 5 * refreshes);
    QCOMPARE(site.requestCount("/kep.php"), 3 * refreshes);
    // The window, and the gate message as the one box while the gate is shut.
    windows = visibleWindows(pid, display);
    QCOMPARE(windows.main, 1);
    QCOMPARE(windows.boxes, e == Event::Refresh ? 0 : 1);
    closeBoxes(pid, display);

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
    ProgramProcess program(
        site, *m_dir, toTray ? QStringList { QStringLiteral("/m") } : QStringList(), env);
    const qint64 pid = program.process.processId();
    const auto windows = [&] { return session.visibleWindows(pid).size(); };
    StatusNotifierItems tray(session.bus());
    QList<StatusNotifierItems::Item> items;

    const int wait = 30000 * factor;
    QVERIFY(waitFor([&] { return (items = tray.ofProcess(pid)).size() == 2; }, wait));
    switch (p) {
    case Phase::ConnectionTest:
        QCOMPARE(site.requestCount("/rss/"), 0);
        QCOMPARE(windows(), 0);
        break;
    case Phase::VersionFile:
        QVERIFY(waitFor([&] { return site.requestCount("/rss/vavudu.ver") > 0; }, wait));
        QCOMPARE(site.requestCount("/atlag.php"), 0);
        QCOMPARE(windows(), 0);
        break;
    case Phase::Readings:
        QVERIFY(waitFor([&] { return site.requestCount("/atlag.php") > 0; }, wait));
        QVERIFY(waitFor([&] { return windows() == 1; }, wait));
        QCOMPARE(site.requestCount("/getdata.php"), 0);
        break;
    default:
        QVERIFY(waitFor([&] { return site.requestCount("/kep.php?kep=felhokep") > 0; }, wait));
        QCOMPARE(site.requestCount("/kep.php?kep=legnyomasterkep"), 0);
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
            = session.run(QStringLiteral("swaymsg"), { QStringLiteral("[pid=%1] kill").arg(pid) });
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
    QVERIFY(waitFor([&] { return site.requestCount("/kep.php?kep=legnyomasterkep") == 1; }, wait));
    QVERIFY(waitFor([&] { return windows() == 1; }, wait));
    // Then the tray menu's "Frissítés": the program takes it after anything
    // that would wrongly follow (a second refresh, a box, a window). The
    // gate is shut: the gate message comes.
    QVERIFY(tray.click(items.first(), QStringLiteral("Frissítés")));
    QVERIFY(waitFor([&] { return windows() == 2; }, 10000 * factor));
    QCOMPARE(program.process.state(), QProcess::Running);
    QCOMPARE(site.requestCount("/atlag.php"), 1);
    QCOMPARE(site.requestCount("/getdata.php"), 5);
    QCOMPARE(site.requestCount("/kep.php"), 3);
    QCOMPARE(windows(), 2); // the window and the gate message
    program.process.terminate();
    QVERIFY(program.process.waitForFinished(5000 * factor));
    QCOMPARE(program.process.exitCode(), 0);
    QVERIFY2(program.sanitizerReport().isEmpty(), program.sanitizerReport().constData());
}

QTEST_GUILESS_MAIN(TestLifecycleTable)
#include "test_lifecycle_table.moc"
