// The program as a user starts it: one instance, a prompt end with 0 on a
// close request (even while a transfer stalls) and on its exit commands, the
// user's locale end to end, and its requests on the wire: with the configured
// Referer, directly or through the user's proxy.
#include "formharness.h"
#include "locations/citylist.h"
#include "support/clocale.h"
#include "support/programprocess.h"
#include "support/timing.h"
#include "support/tinyproxy.h"
#include "support/x11kit.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

using namespace lumora::test;

class TestProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void secondStartBringsTheFirstForward();
    void closeDuringAStalledTransfer();
    void terminationSignalEndsCleanly();
    void updateQuestionInHungarian_data();
    void updateQuestionInHungarian();
    void readingsOfTheStoredLocation_data();
    void readingsOfTheStoredLocation();
    void typedCoordinatesAreStoredAndAskedFor_data();
    void typedCoordinatesAreStoredAndAskedFor();
    void toolbarExitEndsWithZero();
    void requestsOnTheWire_data();
    void requestsOnTheWire();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestProcess::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    FormHarness::writeFile(m_dir->filePath(QStringLiteral("Lumora.reg")), storeContent());
}

void TestProcess::secondStartBringsTheFirstForward()
{
    DemoSite site;
    // The first starts minimised to the tray.
    ProgramProcess first(site, *m_dir, { QStringLiteral("/m") });
    QTRY_VERIFY_WITH_TIMEOUT(!programWindows(first.process, false).isEmpty(), scaledMs(30000));
    QTRY_VERIFY_WITH_TIMEOUT(programWindows(first.process, true).isEmpty(), scaledMs(30000));

    ProgramProcess second(site, *m_dir);
    QVERIFY(second.process.waitForFinished(scaledMs(10000)));
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process.exitCode(), 0);
    // The first window is back on the screen; only one program runs.
    QTRY_COMPARE_WITH_TIMEOUT(programWindows(first.process, true).size(), 1, scaledMs(20000));
    QCOMPARE(first.process.state(), QProcess::Running);

    QVERIFY(requestClose(first.process));
    QVERIFY(first.process.waitForFinished(scaledMs(5000)));
    QCOMPARE(first.process.exitCode(), 0);
}

void TestProcess::closeDuringAStalledTransfer()
{
    // The maps stall in the middle of their bodies: the first refresh waits.
    DemoSite site({ QStringLiteral("--fault"), QStringLiteral("stall-body@/kep.php") });
    ProgramProcess program(site, *m_dir);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const auto &request : site.requests())
                if (request.target.startsWith("/kep.php"))
                    return true;
            return false;
        }(),
        scaledMs(15000));
    QTRY_VERIFY_WITH_TIMEOUT(!programWindows(program.process, true).isEmpty(), scaledMs(30000));
    QCOMPARE(program.process.state(), QProcess::Running);

    const qint64 ms = closeAndTime(program.process, scaledMs(5000));
    QVERIFY2(ms >= 0 && ms < scaledMs(2000), qPrintable(QStringLiteral("%1 ms").arg(ms)));
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
}

void TestProcess::terminationSignalEndsCleanly()
{
    // The session's end arrives as SIGTERM, also while a transfer stalls.
    DemoSite site({ QStringLiteral("--fault"), QStringLiteral("stall-body@/kep.php") });
    ProgramProcess program(site, *m_dir);
    QTRY_VERIFY_WITH_TIMEOUT(!programWindows(program.process, true).isEmpty(), scaledMs(30000));
    QElapsedTimer clock;
    clock.start();
    program.process.terminate();
    QVERIFY(program.process.waitForFinished(scaledMs(5000)));
    QVERIFY2(clock.elapsed() < scaledMs(2000), qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
}

namespace {

bool hasMapRequests(const DemoSite &site, int count)
{
    int maps = 0;
    for (const auto &request : site.requests())
        maps += request.target.startsWith("/kep.php") ? 1 : 0;
    return maps >= count;
}

bool hasReadingsFor(const DemoSite &site, const QByteArray &location)
{
    for (const auto &request : site.requests())
        if (request.target == "/getdata.php?mod=hom&" + location)
            return true;
    return false;
}

} // namespace

void TestProcess::updateQuestionInHungarian_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("opensDownloadPage");
    // The buttons read "&Igen" and "&Nem" whatever the desktop's language;
    // a letter key presses the button it underlines ("&Yes" has no I).
    QTest::newRow("I, C.UTF-8") << QByteArray("C.UTF-8") << "i" << true;
    QTest::newRow("I, hu_HU.UTF-8") << QByteArray("hu_HU.UTF-8") << "i" << true;
    QTest::newRow("N, hu_HU.UTF-8") << QByteArray("hu_HU.UTF-8") << "n" << false;
}

void TestProcess::updateQuestionInHungarian()
{
    QFETCH(QByteArray, locale);
    QFETCH(QString, key);
    QFETCH(bool, opensDownloadPage);
    QVERIFY2(ScopedCLocale(locale).ok(), ScopedCLocale::missing(locale).constData());
    // The desktop's URL opener, recording what it is asked to open.
    const QString opened = m_dir->filePath(QStringLiteral("opened.txt"));
    const QString opener = m_dir->filePath(QStringLiteral("bin/xdg-open"));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("bin"))));
    FormHarness::writeFile(
        opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened.toUtf8() + "'\n");
    QVERIFY(QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_dir->filePath(QStringLiteral("bin"))) + ':' + path);
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });

    // A newer version on the site: the question comes before the window.
    DemoSite site({ QStringLiteral("--fault"), QStringLiteral("version=131") });
    ProgramProcess program(site, *m_dir, {}, locale);
    QTRY_VERIFY_WITH_TIMEOUT(!programWindows(program.process, true).isEmpty(), scaledMs(30000));
    QStringList boxes;
    QTRY_COMPARE_WITH_TIMEOUT(
        (boxes = windowsOfKind(program.process.processId(), WindowKind::Box, true)).size(), 1,
        scaledMs(10000));
    const QString box = boxes.first();
    keysToWindow(box, { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key });
    QTRY_VERIFY2_WITH_TIMEOUT(!programWindows(program.process, true).contains(box),
        qPrintable(QStringLiteral("no button of the box is underlined %1: "
                                  "are Qt's texts Hungarian?")
                       .arg(key)),
        scaledMs(10000));

    // Either answer closes the box and the start goes on to the maps.
    QTRY_VERIFY_WITH_TIMEOUT(hasMapRequests(site, 1), scaledMs(20000));
    if (opensDownloadPage) {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(opened), scaledMs(10000));
        QFile file(opened);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), site.localhostUrl() + "/?oldal=download\n");
    } else {
        QVERIFY2(!QFile::exists(opened), "the download page was opened");
    }
    QVERIFY(requestClose(program.process));
    QVERIFY(program.process.waitForFinished(scaledMs(5000)));
    QCOMPARE(program.process.exitCode(), 0);
}

void TestProcess::readingsOfTheStoredLocation_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("city"); // empty: "Egyéb...", free coordinates
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QByteArray>("location");

    for (const char *locale : { "C.UTF-8", "hu_HU.UTF-8" }) {
        // Shown as "19,0402" / "47,4979" to a Hungarian user, read back whole.
        QTest::addRow("free coordinates of Budapest, %s", locale) << QByteArray(
            locale) << QByteArray() << 47.4979 << 19.0402 << QByteArray("x=431&y=257");
        // West of 17 degrees: a longitude cut to 16 would be off the map.
        QTest::addRow("Sopron, %s", locale) << QByteArray(locale) << QByteArray("Sopron") << 47.4979
                                            << 19.0402 << QByteArray("varos=Sopron");
    }
}

void TestProcess::readingsOfTheStoredLocation()
{
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, city);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QByteArray, location);
    QVERIFY2(ScopedCLocale(locale).ok(), ScopedCLocale::missing(locale).constData());
    const lumora::CityList cities = lumora::LoadCityList(binDir() + QStringLiteral("/varosok.ini"));
    QVERIFY(!cities.names.isEmpty());
    // The entry after the cities is "Egyéb...".
    const qsizetype index = city.isEmpty() ? cities.names.size() : cities.names.indexOf(city);
    QVERIFY(index >= 0);
    FormHarness::writeFile(m_dir->filePath(QStringLiteral("Lumora.reg")),
        storeContent(int(index), 0, 0, false, false, latitude, longitude));

    DemoSite site;
    ProgramProcess program(site, *m_dir, {}, locale);
    // The start-up refresh asks for the readings of the stored place; with
    // the place off the map it would ask for none and show an error.
    QTRY_VERIFY_WITH_TIMEOUT(hasReadingsFor(site, location), scaledMs(30000));
    QTRY_VERIFY_WITH_TIMEOUT(!programWindows(program.process, true).isEmpty(), scaledMs(30000));
    QCOMPARE(programWindows(program.process, true).size(), 1);
    QVERIFY(requestClose(program.process));
    QVERIFY(program.process.waitForFinished(scaledMs(5000)));
    QCOMPARE(program.process.exitCode(), 0);
}

void TestProcess::typedCoordinatesAreStoredAndAskedFor_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("longitudeText");
    QTest::addColumn<QString>("latitudeText");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<QByteArray>("location");

    // Budapest, typed as each user types it.
    QTest::newRow("C.UTF-8") << QByteArray("C.UTF-8") << "19.0402"
                             << "47.4979" << 19.0402 << 47.4979 << QByteArray("x=431&y=257");
    QTest::newRow("hu_HU.UTF-8") << QByteArray("hu_HU.UTF-8") << "19,0402"
                                 << "47,4979" << 19.0402 << 47.4979 << QByteArray("x=431&y=257");
}

void TestProcess::typedCoordinatesAreStoredAndAskedFor()
{
    QFETCH(QByteArray, locale);
    QFETCH(QString, longitudeText);
    QFETCH(QString, latitudeText);
    QFETCH(double, longitude);
    QFETCH(double, latitude);
    QFETCH(QByteArray, location);
    QVERIFY2(ScopedCLocale(locale).ok(), ScopedCLocale::missing(locale).constData());
    const QString storePath = m_dir->filePath(QStringLiteral("Lumora.reg"));
    const lumora::CityList cities = lumora::LoadCityList(binDir() + QStringLiteral("/varosok.ini"));
    QVERIFY(!cities.names.isEmpty());
    // "Egyéb..." (after the cities) with other coordinates than those typed.
    FormHarness::writeFile(
        storePath, storeContent(int(cities.names.size()), 0, 0, false, false, 46.0, 20.0));

    DemoSite site;
    {
        ProgramProcess program(site, *m_dir, {}, locale);
        // Keys go in once the start-up refresh is over and the window has
        // the focus; before, a key may find no focused control to go to.
        QTRY_VERIFY_WITH_TIMEOUT(hasMapRequests(site, 3), scaledMs(30000));
        const QString window = activeMainWindow(program.process);
        if (QTest::currentTestFailed())
            return;
        typeCoordinatesAndApply(window, longitudeText, latitudeText);

        // The store holds exactly what was typed, not a value cut short.
        const QByteArray longitudeLine = "\"Hossz\"=" + storeReal(longitude) + "\r\n";
        const QByteArray latitudeLine = "\"Szel\"=" + storeReal(latitude) + "\r\n";
        auto stored = [&] {
            QFile file(storePath);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(
            stored().contains(longitudeLine) && stored().contains(latitudeLine), scaledMs(10000));
        QVERIFY(requestClose(program.process));
        QVERIFY(program.process.waitForFinished(scaledMs(5000)));
    }

    // The next start asks the site for the readings of those coordinates.
    site.clearLog();
    ProgramProcess again(site, *m_dir, {}, locale);
    QTRY_VERIFY_WITH_TIMEOUT(hasReadingsFor(site, location), scaledMs(30000));
    QVERIFY(requestClose(again.process));
    QVERIFY(again.process.waitForFinished(scaledMs(5000)));
    QCOMPARE(again.process.exitCode(), 0);
}

void TestProcess::toolbarExitEndsWithZero()
{
    DemoSite site;
    ProgramProcess program(site, *m_dir);
    QTRY_VERIFY_WITH_TIMEOUT(programWindows(program.process, true).size() >= 1, scaledMs(30000));
    // The start-up refresh is over: all three maps were fetched.
    QTRY_VERIFY_WITH_TIMEOUT(hasMapRequests(site, 3), scaledMs(30000));

    // The toolbar's "Kilépés" through its shortcut, typed into the window
    // (the click on the button itself is test_wiring's). The clock runs from
    // the key.
    QStringList windows;
    QTRY_COMPARE_WITH_TIMEOUT(
        (windows = windowsOfKind(program.process.processId(), WindowKind::Main, true)).size(), 1,
        scaledMs(10000));
    const QString window = windows.first();
    runTool(QStringLiteral("xdotool"),
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), window });
    QProcess key;
    key.start(QStringLiteral("xdotool"),
        { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+q") });
    QVERIFY(key.waitForFinished(scaledMs(5000)));
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(program.process.waitForFinished(scaledMs(5000)), "the program did not end");
    qInfo("ended %lld ms after the key", clock.elapsed());
    QVERIFY(clock.elapsed() < scaledMs(2000));
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
}

void TestProcess::requestsOnTheWire_data()
{
    QTest::addColumn<bool>("viaProxy");

    QTest::newRow("direct") << false;
    QTest::newRow("through tinyproxy") << true;
}

void TestProcess::requestsOnTheWire()
{
    QFETCH(bool, viaProxy);
    const QByteArray referer = "http://referer.example/lumora.html";

    DemoSite site;
    Tinyproxy proxy;
    QVERIFY2(proxy.isReady(), proxy.output().constData());
    if (viaProxy)
        FormHarness::writeFile(m_dir->filePath(QStringLiteral("Lumora.reg")),
            storeWithProxy("127.0.0.1", proxy.port()));
    QProcessEnvironment env;
    env.insert(QStringLiteral("LUMORA_REFERER"), QString::fromLatin1(referer));
    // tinyproxy may try the IPv6 loopback first for "localhost"; the site
    // is sure to listen on IPv4.
    env.insert(QStringLiteral("LUMORA_BASE_URL"), QString::fromLatin1(site.baseUrl()));
    ProgramProcess program(site, *m_dir, {}, {}, env);

    // The start-up refresh fetches the three maps.
    QTRY_VERIFY_WITH_TIMEOUT(hasMapRequests(site, 3), scaledMs(30000));

    // Every request the site received carries the configured Referer.
    const QList<DemoSite::Request> requests = site.requests();
    QVERIFY(requests.size() >= 9); // version, average, five readings, three maps
    for (const auto &request : requests)
        QVERIFY2(request.headers.contains("Referer: " + referer), request.raw.constData());

    const QList<QByteArray> proxied = proxy.requestLines();
    if (!viaProxy) {
        QCOMPARE(proxied, QList<QByteArray>());
        QCOMPARE(proxy.connectionCount(), 0);
    } else {
        // The refresh's requests went through the proxy in the absolute form
        // (the version check runs before the settings are read, directly).
        QVERIFY(proxied.size() >= 8);
        for (const QByteArray &line : proxied) {
            QVERIFY2(line.startsWith("GET " + site.baseUrl() + "/") && line.endsWith(" HTTP/1.0"),
                line.constData());
        }
        QCOMPARE(int(std::count_if(proxied.cbegin(), proxied.cend(),
                     [](const QByteArray &line) { return line.contains("/kep.php?kep="); })),
            3);
        // The refresh's connection test reached the proxy too: one
        // connection more than requests, which sent nothing.
        QCOMPARE(proxy.connectionCount(), int(proxied.size()) + 1);
    }
    QVERIFY(requestClose(program.process));
    QVERIFY(program.process.waitForFinished(scaledMs(5000)));
    QCOMPARE(program.process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestProcess)
#include "test_process.moc"
