// A whole refresh of the window through the proxies our users sit behind
// (squid and tinyproxy, with the proxy set in the settings file) beside the
// same refresh made directly, for a city whose name holds a blank and
// accented letters: the site reads the same name, the window shows that
// city's readings and all three maps, and no transfer waits out its
// time-out (squid keeps the line open after each answer).
#include "refreshfixture.h"

#include "archive/archiveview.h"
#include "server/httpclient.h"
#include "server/weatherprotocol.h"
#include "settings/settingstab.h"
#include "shell/tabcontrol.h"
#include "support/closedport.h"
#include "support/environmentoverlay.h"
#include "support/localproxy.h"
#include "support/otheraccount.h"
#include "support/timing.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <map>
#include <optional>

#include <unistd.h>

using namespace lumora;
using namespace lumora::test;

namespace {

const QByteArray kCity = "\xc9rd Parkv\xe1ros";
const QByteArray kCityPixel = "x=414&y=280";
const QByteArray kCityList = "[OPTIONS]\r\nVarosokSzama=2\r\n\r\n[VAROS]\r\n0=Budapest\r\n"
                             "1=\xc9rd Parkv\xe1ros\r\n\r\n[KOORD]\r\n0=03 Budapest 431 257\r\n"
                             "1=40 \xc9rd Parkv\xe1ros 414 280\r\n";
// No proxy: the direct refresh.
constexpr int kDirect = -1;

QByteArray storeWithProxy(quint16 port)
{
    QByteArray store = storeContent();
    const QByteArray none = "\"Use\"=dword:00000000\r\n\"Server\"=\"\"\r\n\"Port\"=\"\"\r\n";
    const QByteArray proxy = "\"Use\"=dword:00000001\r\n\"Server\"=\"127.0.0.1\"\r\n\"Port\"=\""
        + QByteArray::number(port) + "\"\r\n";
    return store.contains(none) ? store.replace(none, proxy) : QByteArray();
}

} // namespace

class TestRefreshProxy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void wholeRefresh_data();
    void wholeRefresh();
    void archivePageThroughTheProxy();
    void portNoNumberGoesAroundNothing_data();
    void portNoNumberGoesAroundNothing();

private:
    QTemporaryDir m_iniDir;
    std::unique_ptr<DemoSite> m_site;
    std::map<ProxyKind, std::unique_ptr<LocalProxy>> m_proxies;
};

void TestRefreshProxy::initTestCase()
{
    QVERIFY(m_iniDir.isValid());
    const QString iniPath = m_iniDir.filePath(QStringLiteral("varosok.ini"));
    FormHarness::writeFile(iniPath, kCityList);
    // The weather stands still, so every refresh reads the same values.
    m_site = std::make_unique<DemoSite>(QStringList { QStringLiteral("--cities"), iniPath,
        QStringLiteral("--time"), QStringLiteral("2026-01-14T07:45") });
    QVERIFY(m_site->isRunning());
    // The site draws a weather time's maps once; not inside a timed refresh.
    for (const char *map : { "hoterkep", "felhokep", "legnyomasterkep" })
        QCOMPARE(m_site->get("/kep.php?kep=" + QByteArray(map)).status, 200);
    for (ProxyKind kind : LocalProxy::allKinds()) {
        auto proxy = LocalProxy::start(kind);
        QVERIFY2(proxy->isReady(), proxy->output().constData());
        m_proxies[kind] = std::move(proxy);
    }
}

void TestRefreshProxy::wholeRefresh_data()
{
    QTest::addColumn<int>("proxy"); // a ProxyKind, or kDirect
    QTest::newRow("direct") << kDirect;
    for (ProxyKind kind : LocalProxy::allKinds())
        QTest::newRow(qPrintable(LocalProxy::name(kind))) << int(kind);
}

void TestRefreshProxy::wholeRefresh()
{
    QFETCH(int, proxy);
    const bool viaProxy = proxy != kDirect;
    const quint16 proxyPort = viaProxy ? m_proxies.at(ProxyKind(proxy))->port() : 0;
    const QByteArray store = viaProxy ? storeWithProxy(proxyPort) : storeContent();
    QVERIFY(!store.isEmpty());

    FormHarness harness(m_site->baseUrl(), m_site->serverAddress(), {}, store);
    harness.services.cityListPath = m_iniDir.filePath(QStringLiteral("varosok.ini"));
    TForm1 &form = harness.create();
    QCOMPARE(form.NMHTTP1->proxy(), viaProxy ? QByteArray("127.0.0.1") : QByteArray());
    QCOMPARE(form.NMHTTP1->proxyPort(), int(proxyPort));
    QVERIFY(chooseCity(form, fromCp1250(kCity)));
    m_site->clearLog();

    QElapsedTimer elapsed;
    elapsed.start();
    startupRefresh(form);
    const qint64 ms = elapsed.elapsed();
    qInfo("refresh %s: %lld ms", QTest::currentDataTag(), ms);

    // The site read the same nine requests, the city's name decoded to the
    // same bytes as on the direct line (escaped through a proxy).
    QByteArrayList decoded;
    for (const DemoSite::Request &request : m_site->requests()) {
        decoded << QByteArray::fromPercentEncoding(request.target);
        if (request.target.contains("varos="))
            QVERIFY2(request.target.contains(
                         viaProxy ? QByteArray("varos=%C9rd%20Parkv%E1ros") : "varos=" + kCity),
                request.target.constData());
    }
    QByteArrayList expected { "/atlag.php" };
    for (const char *mod :
        { kModWeatherText, kModWeatherCode, kModWindCode, kModWindText, kModTemperature })
        expected << "/getdata.php?mod=" + QByteArray(mod) + "&varos=" + kCity;
    expected << "/kep.php?kep=hoterkep"
             << "/kep.php?kep=felhokep"
             << "/kep.php?kep=legnyomasterkep";
    QCOMPARE(decoded, expected);

    // The city's own readings: those of its pixel on the site's map.
    const auto atPixel = [&](const char *mod) {
        return m_site->get("/getdata.php?mod=" + QByteArray(mod) + '&' + kCityPixel).body;
    };
    QCOMPARE(QByteArray::number(form.LocalTemperature), atPixel(kModTemperature));
    QCOMPARE(QByteArray::number(form.WeatherCode), atPixel(kModWeatherCode));
    QCOMPARE(QByteArray::number(form.WindCode), atPixel(kModWindCode));
    QCOMPARE(form.LocalWeatherText, atPixel(kModWeatherText));
    QCOMPARE(form.LocalWindText, atPixel(kModWindText));

    // All three maps arrived whole and are shown.
    for (const PictureBox *picture : { form.Image1, form.ImageFelho, form.Image2 })
        QCOMPARE(picture->picture().size(), QSize(840, 612));
    QCOMPARE(harness.boxes.total(), 0);
    QCOMPARE(form.LastRefreshTime, toDateTimeValue(harness.clock.time));
    // No transfer waited out its time-out: the whole refresh took less than
    // one pause limit, 20 s.
    QVERIFY2(ms < 20000, qPrintable(QString::number(ms)));
}

// The archive's browser goes through the proxy set in the settings, as the
// program's transfers do, before the desktop's own (http_proxy here);
// switched off and applied, it follows the desktop's again. Demo sites
// answer as both proxies (they read a request line's whole URL), and the
// page's host never resolves, so a page arrives only through a proxy, and
// the proxy's log says which. The start-up's connection test, made before
// the settings are read, goes direct: to a closed port here, so the start-up
// does not ask for the version file on the unresolvable host.
void TestRefreshProxy::archivePageThroughTheProxy()
{
    const QByteArray address = m_site->serverAddress();
    const quint16 sitePort = address.mid(address.indexOf(':') + 1).toUShort();
    const QByteArray base = "http://archive.invalid";
    const ClosedPort closed;
    FormHarness harness(base, closed.address(), {}, storeWithProxy(sitePort));
    harness.services.cityListPath = m_iniDir.filePath(QStringLiteral("varosok.ini"));
    TForm1 &form = harness.create();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    DemoSite desktopProxy;
    QVERIFY(desktopProxy.isRunning());
    const auto archiveRequests = [&](const DemoSite &site) {
        int n = 0;
        for (const DemoSite::Request &request : site.requests())
            n += request.target.startsWith(base + "/archive.php?varos=");
        return n;
    };
    auto *button = form.archiveView()->findChild<QPushButton *>(QStringLiteral("Button3"));
    QVERIFY(button);
    // The session's proxy, in a session without a desktop whose settings
    // would be read instead: the browser reads it for each page.
    const EnvironmentOverlay desktop(
        { { QStringLiteral("http_proxy"),
              "http://" + QString::fromLatin1(desktopProxy.serverAddress()) },
            { QStringLiteral("XDG_CURRENT_DESKTOP"), QString() },
            { QStringLiteral("DESKTOP_SESSION"), QString() },
            { QStringLiteral("KDE_FULL_SESSION"), QString() },
            { QStringLiteral("GNOME_DESKTOP_SESSION_ID"), QString() } });
    QTest::mouseClick(form.TabControl1->tabButton(3), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(button->isVisible() && form.archiveView()->browser(), scaledMs(10000));
    auto *loads = new QSignalSpy(form.archiveView()->browser(), SIGNAL(loadFinished(bool)));
    const std::unique_ptr<QSignalSpy> spy(loads);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(loads->count(), 1, scaledMs(60000));
    QCOMPARE(loads->at(0).at(0).toBool(), true);
    QCOMPARE(archiveRequests(*m_site), 1);
    QCOMPARE(archiveRequests(desktopProxy), 0);

    QTest::mouseClick(form.TabControl1->tabButton(4), Qt::LeftButton);
    QTRY_VERIFY(form.settingsTab()->CheckBox1()->isVisible());
    QTest::mouseClick(form.settingsTab()->CheckBox1(), Qt::LeftButton);
    QTest::mouseClick(form.settingsTab()->Button4(), Qt::LeftButton);
    QCOMPARE(form.NMHTTP1->proxy(), QByteArray());
    QTest::mouseClick(form.TabControl1->tabButton(3), Qt::LeftButton);
    QTRY_VERIFY(button->isVisible());
    // The engine takes a change up at its next look at the settings: a load
    // already on its way may still use the old proxy, the next one does not.
    int presses = 0;
    while (presses < 5 && archiveRequests(desktopProxy) == 0) {
        const qsizetype before = loads->count();
        QTest::mouseClick(button, Qt::LeftButton);
        ++presses;
        QTRY_COMPARE_WITH_TIMEOUT(loads->count(), before + 1, scaledMs(60000));
    }
    qInfo("the desktop's proxy took over at press %d", presses);
    QVERIFY(presses <= 2);
    QCOMPARE(archiveRequests(desktopProxy), 1);
    QCOMPARE(loads->last().at(0).toBool(), true);
    // The one box: the closed port's at start-up.
    QCOMPARE(harness.boxes.errors.size(), 1);
    QVERIFY2(harness.boxes.errors.first().startsWith(QStringLiteral("A Lumora nem elérhető.")),
        qPrintable(harness.boxes.errors.first()));
}

// A proxy port that is no number, with "Use" ticked: the load fails with the
// port's message, yet the proxy stays on with the port it had, so nothing
// reaches the site around it. At start-up it had none: every transfer
// fails and the refresh ends at its connection test. Applied while a proxy
// (a demo site answering as one) was on, that proxy keeps carrying the
// refresh. A number past 65535 is no port either: another account that
// listens where it would wrap to (73306 is 7770 modulo 65536) gets nothing.
void TestRefreshProxy::portNoNumberGoesAroundNothing_data()
{
    QTest::addColumn<bool>("atStartUp");
    QTest::addColumn<bool>("wrapped"); // past 65535, another account where it wraps
    QTest::newRow("stored, at start-up") << true << false;
    QTest::newRow("applied while a proxy is on") << false << false;
    QTest::newRow("wrapped port stored, at start-up") << true << true;
    QTest::newRow("wrapped port applied while a proxy is on") << false << true;
}

void TestRefreshProxy::portNoNumberGoesAroundNothing()
{
    QFETCH(bool, atStartUp);
    QFETCH(bool, wrapped);
    DemoSite proxy;
    QVERIFY(proxy.isRunning());
    std::optional<OtherAccountListener> other;
    QByteArray portText = "80a";
    if (wrapped) {
        QVERIFY2(::geteuid() == 0, "the other account is another uid: run as root");
        other.emplace(QStringLiteral("127.0.0.1"));
        QVERIFY2(other->isListening(), other->status().constData());
        portText = QByteArray::number(other->port() + 65536);
    }
    QByteArray store = storeWithProxy(atStartUp ? 80 : proxy.port());
    if (atStartUp)
        store.replace("\"Port\"=\"80\"", "\"Port\"=\"" + portText + "\"");
    FormHarness harness(m_site->baseUrl(), m_site->serverAddress(), {}, store);
    harness.services.cityListPath = m_iniDir.filePath(QStringLiteral("varosok.ini"));
    TForm1 &form = harness.create();
    if (!atStartUp) {
        QCOMPARE(harness.boxes.total(), 0);
        form.settingsTab()->Edit12()->setText(QString::fromLatin1(portText));
        form.guard([&] { form.Button4Click(); });
    }
    QCOMPARE(harness.boxes.errors,
        QStringList(QStringLiteral("'%1' is not a valid integer value").arg(portText)));
    QCOMPARE(form.NMHTTP1->proxy(), QByteArray("127.0.0.1"));
    QCOMPARE(form.NMHTTP1->proxyPort(), atStartUp ? 0 : int(proxy.port()));
    // A city the refresh can ask for (the start-up stopped before its
    // location step), so a refresh that went around the proxy would reach
    // the site with every request.
    QVERIFY(chooseCity(form, QStringLiteral("Budapest")));
    m_site->clearLog();
    proxy.clearLog();

    startupRefresh(form);
    QCOMPARE(m_site->requests().size(), 0);
    if (atStartUp) {
        QCOMPARE(form.Label6->text(), QStringLiteral("Nincs kapcsolat a szerverrel!"));
        QCOMPARE(proxy.requests().size(), 0);
    } else {
        // The nine requests of the refresh, every one through the proxy.
        QCOMPARE(proxy.requests().size(), 9);
        QVERIFY(proxy.requests().first().target.startsWith(m_site->baseUrl() + "/atlag.php"));
    }
    if (other)
        QVERIFY2(!other->wasReached(), other->log().constData());
}

QTEST_MAIN(TestRefreshProxy)
#include "test_refreshproxy.moc"
