// The real program on a system bus of the test's own, where small stand-ins
// for logind (PrepareForSleep) and NetworkManager (its State property) say
// what the test makes them say: the machine sleeps and wakes, the network
// goes and comes back. Each row tells what the program fetches from the
// demo site afterwards; a refresh is seen as the site's national average
// asked for (every refresh that gets past the gate asks it first).
#include "support/fakegsettings.h"
#include "support/programprocess.h"
#include "support/stalledlistener.h"
#include "support/timing.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace lumora::test;

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kNetworkManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNetworkManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr uint kConnectedGlobal = 70; // NetworkManager's states
constexpr uint kDisconnected = 20;

// A bus daemon of the test's own, standing for the machine's system bus.
class PrivateBus
{
public:
    ~PrivateBus()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(scaledMs(5000)))
            m_daemon.kill();
        m_daemon.waitForFinished(scaledMs(5000));
    }
    bool start()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1") });
        if (!m_daemon.waitForStarted(scaledMs(10000)))
            return false;
        while (!m_daemon.canReadLine())
            if (!m_daemon.waitForReadyRead(scaledMs(10000)))
                return false;
        m_address = QString::fromLatin1(m_daemon.readLine().trimmed());
        return !m_address.isEmpty();
    }
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

// NetworkManager as its clients see it: the manager object with its State
// and Connectivity properties, and the signal that tells their changes.
class NetworkManagerObject final : public QDBusVirtualObject
{
public:
    uint state = kConnectedGlobal;
    int queries = 0; // property reads: a client that has started listening

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != kProperties)
            return false;
        ++queries;
        const QVariantMap properties { { QStringLiteral("State"), QVariant::fromValue(state) },
            { QStringLiteral("Connectivity"),
                QVariant::fromValue(state == kConnectedGlobal ? 4u : 1u) } };
        if (message.member() == u"GetAll") {
            connection.send(message.createReply(QVariant(properties)));
            return true;
        }
        if (message.member() == u"Get" && message.arguments().size() == 2) {
            const QString name = message.arguments().at(1).toString();
            connection.send(
                message.createReply(QVariant::fromValue(QDBusVariant(properties.value(name)))));
            return true;
        }
        return false;
    }
};

// logind and NetworkManager on the private bus, each on a connection of its own.
class MachineStandIns
{
public:
    explicit MachineStandIns(const QString &address)
        : m_logind(QDBusConnection::connectToBus(address, QStringLiteral("test-logind")))
        , m_network(QDBusConnection::connectToBus(address, QStringLiteral("test-networkmanager")))
    {
        m_ready = m_logind.isConnected() && m_network.isConnected()
            && m_logind.registerService(kLogind)
            && m_network.registerVirtualObject(kNetworkManagerPath, &m_manager)
            && m_network.registerService(kNetworkManager);
    }
    ~MachineStandIns()
    {
        m_network.unregisterObject(kNetworkManagerPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("test-logind"));
        QDBusConnection::disconnectFromBus(QStringLiteral("test-networkmanager"));
    }
    bool isReady() const { return m_ready; }
    // The program has read the network's state: it listens from here on.
    bool listenedTo() const { return m_manager.queries > 0; }

    void prepareForSleep(bool sleeping)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        m_logind.send(signal);
    }
    void setOnline(bool online)
    {
        m_manager.state = online ? kConnectedGlobal : kDisconnected;
        const QVariantMap changed { { QStringLiteral("State"),
            QVariant::fromValue(m_manager.state) } };
        QDBusMessage signal = QDBusMessage::createSignal(
            kNetworkManagerPath, kProperties, QStringLiteral("PropertiesChanged"));
        signal << kNetworkManager << changed << QStringList();
        m_network.send(signal);
        // NetworkManager's own signal of the same, which older clients hear.
        QDBusMessage own = QDBusMessage::createSignal(
            kNetworkManagerPath, kNetworkManager, QStringLiteral("PropertiesChanged"));
        own << changed;
        m_network.send(own);
    }

private:
    QDBusConnection m_logind;
    QDBusConnection m_network;
    NetworkManagerObject m_manager;
    bool m_ready = false;
};

// The moments the site was asked for each refresh's first request and for
// maps, as the test sees them (polled every 50 ms).
class SiteWatch
{
public:
    explicit SiteWatch(const DemoSite &site)
        : m_site(site)
    {
        m_since.start();
        m_poll.setInterval(50);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
        m_poll.start();
    }
    void poll()
    {
        int refreshes = 0;
        int maps = 0;
        for (const auto &request : m_site.requests()) {
            refreshes += request.target.startsWith("/atlag.php");
            maps += request.target.startsWith("/kep.php");
        }
        while (m_refreshAt.size() < refreshes)
            m_refreshAt.append(m_since.elapsed());
        while (m_mapAt.size() < maps)
            m_mapAt.append(m_since.elapsed());
        m_readings = 0;
        for (const auto &request : m_site.requests())
            m_readings += request.target.startsWith("/getdata.php");
    }
    int refreshes() const { return int(m_refreshAt.size()); }
    int maps() const { return int(m_mapAt.size()); }
    int readings() const { return m_readings; }
    qint64 refreshAt(int i) const { return m_refreshAt.value(i, -1); }
    qint64 mapAt(int i) const { return m_mapAt.value(i, -1); }
    qint64 now() const { return m_since.elapsed(); }

private:
    const DemoSite &m_site;
    QElapsedTimer m_since;
    QTimer m_poll;
    QList<qint64> m_refreshAt;
    QList<qint64> m_mapAt;
    int m_readings = 0;
};

enum class Row {
    WakeSiteUp,
    WakeGateShut,
    WakeOffline,
    WakeSiteDown,
    Flapping,
    WakeDuringExit,
    SleepMidRefresh,
    NoSystemBus,
    OnlineAtWatchStart,
    OnlineDuringFailingTest,
};

// The gate keeps refreshes 20 s apart, counted from a refresh's end; the
// rows shorten it (LUMORA_REFRESH_GATE_MS) but the gate-shut one, which
// keeps the real 20 s.
constexpr int kRealGateMs = 20000;
int shortGateMs()
{
    return scaledMs(4000);
}
// A stalled map ends at this bound in the mid-refresh row.
constexpr int kTransferLimitMs = 5000;
// The exit that gives the user's wallpaper back waits for a hung desktop
// tool up to the wallpaper's budget (3 s), as it does without a wake.
constexpr int kGiveBackLimitMs = 3500;

} // namespace

Q_DECLARE_METATYPE(Row)

class TestWakeNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void table_data();
    void table();
};

void TestWakeNetwork::table_data()
{
    QTest::addColumn<Row>("row");
    QTest::newRow("sleep, wake with the site up: one refresh within 15 s") << Row::WakeSiteUp;
    QTest::newRow("wake while the gate is shut: the refresh when it reopens") << Row::WakeGateShut;
    QTest::newRow("wake offline, network and site back later: refresh within 5 s")
        << Row::WakeOffline;
    QTest::newRow("wake online but the site down, back later with a network change: "
                  "refresh within 5 s")
        << Row::WakeSiteDown;
    QTest::newRow("network flapping ten times: one refresh, the gate holds") << Row::Flapping;
    QTest::newRow("wake during the exit: nothing, the exit as long as without")
        << Row::WakeDuringExit;
    QTest::newRow("sleep mid-refresh: it ends at its bound, the wake brings a whole new one")
        << Row::SleepMidRefresh;
    QTest::newRow("no system bus: start-up and refresh as without the cues") << Row::NoSystemBus;
    QTest::newRow("online before the watch starts, after a failed start-up test: "
                  "refresh within 15 s")
        << Row::OnlineAtWatchStart;
    QTest::newRow("online during a failing test: one refresh after it, within 15 s")
        << Row::OnlineDuringFailingTest;
}

void TestWakeNetwork::table()
{
    QFETCH(Row, row);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A schedule of 5 minutes and, on the exit row, the wallpaper on.
    QVERIFY(writeStore(dir, storeContent(0, 1, row == Row::WakeDuringExit ? 1 : 0)));
    DemoSite site;
    QVERIFY(site.isRunning());
    SiteWatch watch(site);

    QHash<QString, QString> variables;
    PrivateBus bus;
    std::unique_ptr<MachineStandIns> machine;
    if (row == Row::NoSystemBus) {
        variables.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
    } else {
        QVERIFY(bus.start());
        machine = std::make_unique<MachineStandIns>(bus.address());
        QVERIFY(machine->isReady());
        variables.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    }
    FakeGnome gnome(dir); // its gsettings can be made to hang, holding the exit
    if (row == Row::WakeDuringExit) {
        QVERIFY(gnome.isReady());
        variables.insert(gnome.variables());
    }
    if (row == Row::SleepMidRefresh)
        variables.insert(
            QStringLiteral("LUMORA_TRANSFER_LIMIT_MS"), QString::number(kTransferLimitMs));
    // The connection test's server: hanging where a row needs a test that
    // fails at its 5 s while the network comes online.
    StalledListener server;
    const bool testHangs = row == Row::OnlineAtWatchStart || row == Row::OnlineDuringFailingTest;
    if (testHangs) {
        QVERIFY(server.isListening());
        variables.insert(
            QStringLiteral("LUMORA_SERVER_ADDRESS"), QString::fromLatin1(server.address()));
        if (row == Row::OnlineDuringFailingTest)
            server.release();
    }
    const int gateMs = row == Row::WakeGateShut ? kRealGateMs : shortGateMs();
    if (gateMs != kRealGateMs)
        variables.insert(kRefreshGate, QString::number(gateMs));
    variables.insert(kReportRefresh, QStringLiteral("1"));
    ProgramProcess program(site, dir, {}, variables);
    const qint64 pid = program.process.processId();
    QVERIFY(pid > 0);
    const auto cleanUp = qScopeGuard([&] { gnome.hang(false); });

    if (row == Row::OnlineAtWatchStart) {
        // A start on a laptop whose Wi-Fi connects during login: the first
        // connection test hangs (the network is not up yet) and fails at
        // 5 s, with its box; once the user has closed it, the start-up
        // refresh's test hangs and fails too. NetworkManager is online by
        // the time the program listens. The server answers from then on.
        QStringList windows;
        QTRY_COMPARE_WITH_TIMEOUT((windows = programWindows(pid, true)).size(), 1, scaledMs(30000));
        for (int attempt = 0; attempt < 3 && programWindows(pid, true).contains(windows.first());
             ++attempt) {
            runTool(QStringLiteral("xdotool"),
                { QStringLiteral("windowactivate"), QStringLiteral("--sync"), windows.first(),
                    QStringLiteral("key"), QStringLiteral("Return") });
            if (QTest::qWaitFor(
                    [&] { return !programWindows(pid, true).contains(windows.first()); }, 5000))
                break;
        }
        QVERIFY(!programWindows(pid, true).contains(windows.first()));
        const qint64 online = watch.now();
        QTRY_VERIFY_WITH_TIMEOUT(machine->listenedTo(), scaledMs(20000));
        server.release();
        QCOMPARE(watch.refreshes(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(watch.refreshes(), 1, scaledMs(15000));
        QVERIFY2(watch.refreshAt(0) - online <= scaledMs(15000),
            qPrintable(QString::number(watch.refreshAt(0) - online)));
        QTRY_COMPARE_WITH_TIMEOUT(watch.readings(), 5, scaledMs(15000));
        QTRY_COMPARE_WITH_TIMEOUT(watch.maps(), 3, scaledMs(15000));
    }

    // The start-up refresh, all three maps; then the program listens.
    QTRY_COMPARE_WITH_TIMEOUT(watch.maps(), 3, scaledMs(30000));
    QCOMPARE(watch.refreshes(), 1);
    const qint64 startUpEnd = watch.mapAt(2);
    // The program's own word that a thing happened, or has had its effect.
    const auto reported = [&program](const char *event, int times = 1) {
        return program.reportCount(event) >= times;
    };
    QTRY_VERIFY_WITH_TIMEOUT(reported("refresh end done"), scaledMs(30000));
    const auto onlyTheWindow = [pid] { return programWindows(pid, true).size() == 1; };
    QTRY_VERIFY_WITH_TIMEOUT(onlyTheWindow(), scaledMs(10000));

    if (row == Row::NoSystemBus) {
        // As without the cues: the window and nothing else once the watch
        // has found no bus, the schedule's refreshes to come, and an exit as
        // quick as ever.
        QTRY_VERIFY_WITH_TIMEOUT(reported("machine unwatched"), scaledMs(10000));
        QVERIFY(onlyTheWindow());
        QCOMPARE(watch.refreshes(), 1);
        QCOMPARE(watch.readings(), 5);
        QElapsedTimer since;
        since.start();
        program.process.terminate();
        QVERIFY(program.process.waitForFinished(scaledMs(5000)));
        QVERIFY2(since.elapsed() < scaledMs(1000), qPrintable(QString::number(since.elapsed())));
        QCOMPARE(program.process.exitCode(), 0);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(machine->listenedTo(), scaledMs(10000));
    QTRY_VERIFY_WITH_TIMEOUT(reported("machine watched"), scaledMs(10000));

    // Each refresh that went through reopens the gate once.
    const auto gateReopened = [&] {
        return program.reportCount("gate open") >= program.reportCount("refresh end done");
    };
    // The night: sleep, then the gate reopens (a wake before is the
    // gate-shut row).
    const auto sleepThroughTheGate = [&] {
        machine->prepareForSleep(true);
        QTRY_VERIFY_WITH_TIMEOUT(reported("machine sleep"), scaledMs(10000));
        QTRY_VERIFY_WITH_TIMEOUT(gateReopened(), gateMs + scaledMs(10000));
    };

    // The refresh after the start-up one, begun within the limit from an
    // event, and its three maps.
    const auto secondRefreshWithin = [&watch](qint64 since, int limitMs) {
        QTRY_COMPARE_WITH_TIMEOUT(watch.refreshes(), 2, limitMs);
        QVERIFY(watch.refreshAt(1) - since <= limitMs);
        QTRY_COMPARE_WITH_TIMEOUT(watch.maps(), 6, scaledMs(15000));
    };

    switch (row) {
    case Row::WakeSiteUp: {
        sleepThroughTheGate();
        QCOMPARE(watch.refreshes(), 1);
        const qint64 wake = watch.now();
        machine->prepareForSleep(false);
        secondRefreshWithin(wake, scaledMs(15000));
        break;
    }
    case Row::WakeGateShut: {
        machine->prepareForSleep(true);
        machine->prepareForSleep(false);
        // The refresh once the gate reopens, and nothing before it: the
        // first refresh after the start-up one is that one.
        const qint64 reopens = startUpEnd + kRealGateMs;
        QTRY_COMPARE_WITH_TIMEOUT(
            watch.refreshes(), 2, int(qMax<qint64>(0, reopens - watch.now())) + scaledMs(10000));
        QVERIFY2(watch.refreshAt(1) >= reopens - 1000,
            qPrintable(QString::number(watch.refreshAt(1) - reopens)));
        QTRY_COMPARE_WITH_TIMEOUT(watch.maps(), 6, scaledMs(15000));
        break;
    }
    case Row::WakeOffline:
    case Row::WakeSiteDown: {
        sleepThroughTheGate();
        QVERIFY(site.control("fault=refuse"));
        if (row == Row::WakeOffline) {
            machine->setOnline(false);
            QTRY_VERIFY_WITH_TIMEOUT(reported("machine offline"), scaledMs(10000));
        }
        machine->prepareForSleep(false);
        // Offline, the wake waits for the network: heard, and no refresh
        // started. Online, its refresh fails its connection test.
        if (row == Row::WakeOffline) {
            QTRY_VERIFY_WITH_TIMEOUT(reported("machine wake"), scaledMs(10000));
            QCOMPARE(program.reportCount("refresh start"), 1);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(reported("refresh end no-connection"), scaledMs(10000));
        }
        QCOMPARE(watch.refreshes(), 1);
        QVERIFY(site.control("fault=none"));
        if (row == Row::WakeSiteDown)
            machine->setOnline(false); // the network change: the link went and came back
        const qint64 change = watch.now();
        machine->setOnline(true);
        secondRefreshWithin(change, scaledMs(5000));
        break;
    }
    case Row::Flapping: {
        // The wake's refresh fails its connection test: the site is down.
        sleepThroughTheGate();
        QVERIFY(site.control("fault=refuse"));
        machine->prepareForSleep(false);
        QTRY_VERIFY_WITH_TIMEOUT(reported("refresh end no-connection"), scaledMs(10000));
        QVERIFY(site.control("fault=none"));
        QCOMPARE(watch.refreshes(), 1);
        // Each change heard before the next.
        for (int i = 1; i <= 10; ++i) {
            machine->setOnline(false);
            QTRY_VERIFY_WITH_TIMEOUT(reported("machine offline", i), scaledMs(10000));
            machine->setOnline(true);
            QTRY_VERIFY_WITH_TIMEOUT(reported("machine online", i), scaledMs(10000));
        }
        QTRY_COMPARE_WITH_TIMEOUT(watch.refreshes(), 2, scaledMs(5000));
        QTRY_COMPARE_WITH_TIMEOUT(watch.maps(), 6, scaledMs(15000));
        break;
    }
    case Row::WakeDuringExit: {
        QTRY_VERIFY_WITH_TIMEOUT(
            gnome.key(QStringLiteral("picture-uri")).contains(u"wallpaper-"), scaledMs(10000));
        sleepThroughTheGate();
        QVERIFY(gnome.hang(true));
        const qsizetype callsBefore = gnome.calls().size();
        QElapsedTimer since;
        since.start();
        program.process.terminate();
        // The exit gives the wallpaper back: its call hangs, the program waits.
        QTRY_VERIFY_WITH_TIMEOUT(gnome.calls().size() > callsBefore, scaledMs(5000));
        QCOMPARE(program.process.state(), QProcess::Running);
        const int requestsBefore = int(site.requests().size());
        machine->prepareForSleep(false);
        QVERIFY(program.process.waitForFinished(scaledMs(kGiveBackLimitMs + 5000)));
        const qint64 took = since.elapsed();
        qInfo("exit with a wake in it: %lld ms", took);
        QVERIFY2(took < scaledMs(kGiveBackLimitMs), qPrintable(QString::number(took)));
        QCOMPARE(program.process.exitCode(), 0);
        QCOMPARE(int(site.requests().size()), requestsBefore);
        QCOMPARE(watch.refreshes(), 1);
        return;
    }
    case Row::SleepMidRefresh: {
        sleepThroughTheGate();
        // The wake's refresh stalls on the cloud map, and the machine sleeps in it.
        QVERIFY(site.control("fault=stall-body&path=%2Fkep.php%3Fkep%3Dfelhokep"));
        machine->prepareForSleep(false);
        QTRY_COMPARE_WITH_TIMEOUT(watch.maps(), 5, scaledMs(15000));
        const qint64 stalled = watch.mapAt(4);
        machine->prepareForSleep(true);
        QVERIFY(site.control("fault=none"));
        QTRY_VERIFY_WITH_TIMEOUT(reported("machine sleep", 2), scaledMs(10000));
        machine->prepareForSleep(false);
        // The stalled refresh goes on to its last map at the bound ...
        QTRY_COMPARE_WITH_TIMEOUT(watch.maps(), 6, scaledMs(kTransferLimitMs + 10000));
        QVERIFY2(watch.mapAt(5) - stalled >= kTransferLimitMs - 500,
            qPrintable(QString::number(watch.mapAt(5) - stalled)));
        QCOMPARE(watch.refreshes(), 2);
        // ... and the wake's refresh follows the gate: a whole one.
        QTRY_COMPARE_WITH_TIMEOUT(watch.refreshes(), 3, gateMs + scaledMs(10000));
        QVERIFY(watch.refreshAt(2) >= watch.mapAt(5) + gateMs - 1000);
        QTRY_COMPARE_WITH_TIMEOUT(watch.maps(), 9, scaledMs(15000));
        QCOMPARE(watch.readings(), 15);
        break;
    }
    case Row::OnlineAtWatchStart:
        break;
    case Row::OnlineDuringFailingTest: {
        // The wake's refresh tests a server that hangs: the network goes
        // and comes back during the test, which fails at its 5 s. The
        // server answers 6.5 s after the wake: after that test's last
        // resend of its connection attempt (1 s and 3 s after the first),
        // and before the second resend of the next test's (which begins
        // when the first fails), should that test begin up to 3.5 s late.
        sleepThroughTheGate();
        server.stall();
        const qint64 wake = watch.now();
        machine->prepareForSleep(false);
        QTest::qWait(500);
        machine->setOnline(false);
        QTest::qWait(500);
        const qint64 online = watch.now();
        machine->setOnline(true);
        QTest::qWait(int(qMax<qint64>(0, wake + 6500 - watch.now())));
        server.release();
        QCOMPARE(watch.refreshes(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(watch.refreshes(), 2, scaledMs(15000));
        QVERIFY2(watch.refreshAt(1) - online <= scaledMs(15000),
            qPrintable(QString::number(watch.refreshAt(1) - online)));
        QTRY_COMPARE_WITH_TIMEOUT(watch.maps(), 6, scaledMs(15000));
        break;
    }
    case Row::NoSystemBus:
        break;
    }
    if (QTest::currentTestFailed())
        return;
    // Nothing more, also once the gate has reopened after the last refresh:
    // a cue held back would go then, and the program reports the reopening
    // once such a refresh has started.
    QTRY_COMPARE_WITH_TIMEOUT(program.refreshesRunning(), 0, scaledMs(15000));
    const int starts = program.reportCount("refresh start");
    QTRY_VERIFY_WITH_TIMEOUT(gateReopened(), gateMs + scaledMs(10000));
    QCOMPARE(program.reportCount("refresh start"), starts);
    const int refreshes = watch.refreshes();
    // Then a wake: its refresh is the next one, nothing came before it, and
    // never the gate message.
    const qint64 wake = watch.now();
    machine->prepareForSleep(true);
    machine->prepareForSleep(false);
    QTRY_COMPARE_WITH_TIMEOUT(watch.refreshes(), refreshes + 1, scaledMs(15000));
    QVERIFY2(watch.refreshAt(refreshes) >= wake,
        qPrintable(QString::number(watch.refreshAt(refreshes) - wake)));
    QTRY_COMPARE_WITH_TIMEOUT(watch.maps(), 3 * (refreshes + 1), scaledMs(15000));
    QVERIFY(onlyTheWindow());
    QCOMPARE(program.process.state(), QProcess::Running);
    program.process.terminate();
    QVERIFY(program.process.waitForFinished(scaledMs(5000)));
    QCOMPARE(program.process.exitCode(), 0);
}

QTEST_MAIN(TestWakeNetwork)
#include "test_wakenetwork.moc"
