// The window's life in-process: an exit asked for while the start-up waits
// ends it there, and what needs the window waits until it is up.
#include "formharness.h"
#include "support/stalledlistener.h"
#include "support/timing.h"

#include "instrument/refreshsteps.h"
#include "settings/settingstab.h"
#include "shell/lifecycle.h"
#include "tray/trayicon.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtTest>

#include <functional>
#include <memory>

using namespace lumora;
using namespace lumora::test;

namespace {

enum class Exit { TrayMenu, Toolbar, CloseRequest, Signal };

void askForExit(TForm1 &form, Exit exit)
{
    switch (exit) {
    case Exit::TrayMenu:
        form.guard([&] { form.Kilps1Click(); });
        break;
    case Exit::Toolbar:
        form.guard([&] { form.ToolButton3Click(); });
        break;
    case Exit::CloseRequest: {
        QCloseEvent event;
        QApplication::sendEvent(&form, &event);
        break;
    }
    case Exit::Signal: // what the process entry does on SIGTERM
        form.lifecycle().requestExit();
        break;
    }
}

bool seen(const DemoSite &site, const QByteArray &prefix)
{
    for (const auto &request : site.requests())
        if (request.target.startsWith(prefix))
            return true;
    return false;
}

// Runs action once, from the window's nested loops, as soon as ready() holds.
void whenReady(QObject *context, std::function<bool()> ready, std::function<void()> action)
{
    auto *poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, context, [poll, ready, action] {
        if (!ready())
            return;
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start(20);
}

// Waits until a call posted now to the window's thread has run: whatever
// was queued there before it (a refresh put off, a box, a timer started
// late, a transfer begun) has had its turn. False when it did not run in time.
bool postedCallRan(QObject *context)
{
    auto ran = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        context, [ran] { *ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return *ran; }, scaledMs(5000));
}

// After the posted call, a request of the test's own, sent through the same
// event loop, is in the site's log: a transfer the window had begun before
// it went out in the turns of that loop that came first.
bool requestAfterTheWindowsLogged(QObject *context, const DemoSite &site, const QByteArray &target)
{
    if (!postedCallRan(context))
        return false;
    QTcpSocket socket;
    QObject::connect(&socket, &QTcpSocket::connected, &socket,
        [&] { socket.write("GET " + target + " HTTP/1.0\r\n\r\n"); });
    socket.connectToHost(QHostAddress::LocalHost, site.port());
    return QTest::qWaitFor([&] { return seen(site, target); }, scaledMs(5000));
}

// The refresh step at which the next test asks for an exit, as it begins.
Lifecycle *g_exitingLife = nullptr;
RefreshStep g_exitAt = RefreshStep::Decoding;
int g_exitsAsked = 0;

void exitAtStep(RefreshStep step, bool begins)
{
    if (begins && step == g_exitAt && g_exitingLife && !g_exitingLife->isClosing()) {
        ++g_exitsAsked;
        g_exitingLife->requestExit();
    }
}

} // namespace

class TestLifecycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exitWhileTheStartUpWaits_data();
    void exitWhileTheStartUpWaits();
    void trayClickDuringTheStartUpWaitsForTheWindow_data();
    void trayClickDuringTheStartUpWaitsForTheWindow();
    void exitDuringTheRefresh_data();
    void exitDuringTheRefresh();
    void phasesOnlyMoveOn();
};

void TestLifecycle::exitWhileTheStartUpWaits_data()
{
    QTest::addColumn<bool>("onVersionFile"); // else on the connection test
    QTest::addColumn<int>("exit");
    for (bool version : { false, true }) {
        const char *phase = version ? "version file" : "connection test";
        QTest::addRow("%s, tray menu", phase) << version << int(Exit::TrayMenu);
        QTest::addRow("%s, toolbar", phase) << version << int(Exit::Toolbar);
        QTest::addRow("%s, close request", phase) << version << int(Exit::CloseRequest);
        QTest::addRow("%s, signal", phase) << version << int(Exit::Signal);
    }
}

void TestLifecycle::exitWhileTheStartUpWaits()
{
    QFETCH(bool, onVersionFile);
    QFETCH(int, exit);

    DemoSite site;
    QVERIFY(site.isRunning());
    StalledListener stalled;
    QVERIFY(stalled.isListening());
    if (onVersionFile) {
        stalled.release();
        QVERIFY(site.control("delay=10000&path=/rss/"));
    }
    FormHarness harness(site.baseUrl(), stalled.address());
    harness.form = std::make_unique<TForm1>(harness.services);
    TForm1 &form = *harness.form;

    QElapsedTimer sinceExit;
    int requestsAtExit = -1;
    whenReady(
        &form, [&] { return !onVersionFile || seen(site, "/rss/vavudu.ver"); },
        [&] {
            requestsAtExit = int(site.requests().size());
            sinceExit.start();
            askForExit(form, Exit(exit));
        });
    const bool goOn = form.StartUp();

    QVERIFY(sinceExit.isValid());
    const qint64 took = sinceExit.elapsed();
    QVERIFY(!goOn);
    QVERIFY(form.lifecycle().isClosing());
    QVERIFY2(took < scaledMs(1000), qPrintable(QStringLiteral("%1 ms").arg(took)));
    // Neither "no connection" nor any other box; nothing more on the wire.
    QCOMPARE(harness.boxes.total(), 0);
    QVERIFY(requestAfterTheWindowsLogged(&form, site, "/after-the-exit"));
    QCOMPARE(int(site.requests().size()), requestsAtExit + 1);
    // The rest of the sequence did not run.
    QCOMPARE(form.settingsTab()->ComboBox2()->count(), 0);
    QVERIFY(!form.isVisible());
    QVERIFY(!form.TrayIconIdo->isVisible());
    QVERIFY(!form.TrayIconHom->isVisible());
    QVERIFY(!form.Timer1->isActive());
}

void TestLifecycle::trayClickDuringTheStartUpWaitsForTheWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("plain start") << QStringList();
    // Started to the tray: the command line sends it there, then the
    // click brings it out.
    QTest::newRow("/m") << QStringList { QStringLiteral("/m") };
}

void TestLifecycle::trayClickDuringTheStartUpWaitsForTheWindow()
{
    QFETCH(QStringList, arguments);
    DemoSite site;
    QVERIFY(site.isRunning());
    StalledListener stalled;
    FormHarness harness(site.baseUrl(), stalled.address(), arguments);
    harness.form = std::make_unique<TForm1>(harness.services);
    TForm1 &form = *harness.form;

    bool shownDuringStartUp = false;
    QTimer::singleShot(200, &form, [&] {
        // A click on the icon, "Megnyitás" and "Frissítés" from the menu.
        form.guard([&] { form.Megnz1Click(); });
        form.guard([&] { form.Frissts1Click(); });
        form.comeForward(); // a second start's knock
        shownDuringStartUp = form.isVisible();
        stalled.release();
    });
    QVERIFY(form.StartUp());
    QVERIFY(!shownDuringStartUp);
    QVERIFY(site.requests().size() == 1); // the version file, nothing else yet
    QCOMPARE(harness.boxes.total(), 0);
    QVERIFY(form.settingsTab()->ComboBox2()->count() > 0);

    form.show();
    // The start-up refresh runs once, with no box; the window is up.
    QTRY_VERIFY_WITH_TIMEOUT(form.LastRefreshTime != 0, scaledMs(15000));
    QTRY_VERIFY_WITH_TIMEOUT(!form.isRefreshing(), scaledMs(15000));
    QCOMPARE(harness.boxes.total(), 0);
    // Then "Frissítés" from the tray menu, posted: the window takes it after
    // anything the clicks queued (a refresh put off, a box), and the gate,
    // shut for 20 s after the refresh, answers it with its message.
    QMetaObject::invokeMethod(
        &form, [&] { form.guard([&] { form.Frissts1Click(); }); }, Qt::QueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(harness.boxes.total(), 1, scaledMs(5000));
    QCOMPARE(harness.boxes.errors,
        QStringList { QStringLiteral("A minimális idő két frissítés között 20 másodperc!") });
    int maps = 0;
    for (const auto &request : site.requests())
        maps += request.target.startsWith("/kep.php");
    QCOMPARE(maps, 3);
    QCOMPARE(int(site.requests().size()), 1 + 6 + 3);
    QVERIFY(form.isVisible());
    QVERIFY(!form.isMinimized());
    QVERIFY(QTest::qWaitForWindowExposed(&form));
}

// An exit asked for while the start-up refresh waits in one of its steps
// (the window's events run meanwhile): the refresh unwinds, no timer starts
// again and the desktop gets no wallpaper.
void TestLifecycle::exitDuringTheRefresh_data()
{
    QTest::addColumn<int>("step");
    QTest::newRow("a map decoded") << int(RefreshStep::Decoding);
    QTest::newRow("wallpaper bitmap written") << int(RefreshStep::WallpaperBitmap);
}

void TestLifecycle::exitDuringTheRefresh()
{
    QFETCH(int, step);
    DemoSite site;
    QVERIFY(site.isRunning());
    StalledListener stalled;
    stalled.release();
    FormHarness harness(
        site.baseUrl(), stalled.address(), {}, storeContent(0, 0, /*wallpaper: the heat map*/ 1));
    TForm1 &form = harness.create();
    QVERIFY(!form.lifecycle().isClosing());

    g_exitingLife = &form.lifecycle();
    g_exitAt = RefreshStep(step);
    g_exitsAsked = 0;
    setRefreshStepObserver(exitAtStep);
    const auto unobserve = qScopeGuard([] {
        setRefreshStepObserver(nullptr);
        g_exitingLife = nullptr;
    });
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(form.lifecycle().isClosing(), scaledMs(15000));
    QCOMPARE(g_exitsAsked, 1);
    // The refresh unwinds, and then what was queued meanwhile has its turn.
    QTRY_VERIFY_WITH_TIMEOUT(!form.isRefreshing(), scaledMs(5000));
    QVERIFY(postedCallRan(&form));
    QVERIFY(!form.Timer1->isActive());
    QVERIFY(!form.Timer2->isActive());
    QVERIFY(!form.Timer3->isActive());
    QCOMPARE(harness.desktop.wallpapers, QStringList());
    QCOMPARE(harness.boxes.total(), 0);
}

void TestLifecycle::phasesOnlyMoveOn()
{
    Lifecycle life;
    QSignalSpy closing(&life, &Lifecycle::closing);
    QCOMPARE(life.phase(), Lifecycle::Phase::BeforeWindow);
    life.enter(Lifecycle::Phase::Running);
    life.enter(Lifecycle::Phase::StartingUp);
    QCOMPARE(life.phase(), Lifecycle::Phase::Running);
    life.requestExit();
    life.requestExit();
    life.enter(Lifecycle::Phase::Running);
    QVERIFY(life.isClosing());
    QCOMPARE(closing.size(), 1);
}

QTEST_MAIN(TestLifecycle)
#include "test_lifecycle.moc"
