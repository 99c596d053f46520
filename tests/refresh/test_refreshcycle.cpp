// One refresh of the window against the demo site, as it goes out on the
// wire: its order, the location part of the readings, the off-map check,
// the gate, a missing server, maps that do not decode and the tray hint.
#include "refreshfixture.h"
#include "support/clocale.h"
#include "support/scriptedpeer.h"
#include "support/siteanswers.h"
#include "support/timing.h"
#include "support/windowmarker.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace lumora;
using namespace lumora::test;

namespace {

// Appears on the three loading labels, while the two texts below arrive as error boxes. The tests
// compare whole strings, so a changed accent or full stop in the window's wording fails them.
const QString kNoServer = QStringLiteral("Nincs kapcsolat a szerverrel!");
const QString kGate = QStringLiteral("A minimális idő két frissítés között 20 másodperc!");
const QString kOffMap = QStringLiteral("A megadott koordináták nem szerepelnek a térképen!");

// Keeps the order of arrival and any duplicates, so comparing the result with an expected list
// checks order and count as well as content.
QByteArrayList targetsOf(const DemoSite &site)
{
    QByteArrayList targets;
    for (const DemoSite::Request &request : site.requests())
        targets << request.target;
    return targets;
}

// Takes the location already in wire form, "varos=..." in cp1250 or "x=412&y=305", and appends it
// as it stands. With the latter, the second target is "/getdata.php?mod=idotext&x=412&y=305".
QByteArrayList readingTargets(const QByteArray &location)
{
    // The average comes first and carries no location, so it is the same target for every place.
    QByteArrayList targets { "/atlag.php" };
    // This is the order on the wire; swapping two entries here breaks the tests that compare
    // targets.
    for (const char *mod : { "idotext", "ido", "szel", "szeltext", "hom" })
        targets << "/getdata.php?mod=" + QByteArray(mod) + "&" + location;
    return targets;
}

// Also in wire order. Together with the six readings these make the nine requests that other tests
// count.
const QByteArrayList kAllMaps { "/kep.php?kep=hoterkep", "/kep.php?kep=felhokep",
    "/kep.php?kep=legnyomasterkep" };

} // namespace

// Qt Test runs the private slots in the order declared, and calls a slot once per row when a slot
// of the same name ending in _data supplies rows. Each test builds its own server and window, so
// none depends on what an earlier one left behind.
class TestRefreshCycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneRefreshOnTheWire();
    void connectionTestOpensTheRefresh();
    void cityNameGoesOutByteForByte();
    void coordinates_data();
    void coordinates();
    void secondPressWithinTwentySeconds();
    void noServer();
    void mapThatDoesNotDecode_data();
    void mapThatDoesNotDecode();
    void trayMenuRefreshBringsTheWindowBack_data();
    void trayMenuRefreshBringsTheWindowBack();
    void gateReopensAfterTwentySecondsExactly();
    void trayHintNamesTheFinishTime_data();
    void trayHintNamesTheFinishTime();
};

void TestRefreshCycle::oneRefreshOnTheWire()
{
    DemoSite site;
    QVERIFY(site.isRunning());
    FormHarness harness(site.baseUrl(), site.serverAddress());
    TForm1 &form = harness.create();
    // Read from the list rather than written out, so the test holds whichever city the window
    // starts with. The conversion is needed because the request carries cp1250 bytes, not UTF-8.
    const QByteArray city = toCp1250(form.settingsTab()->ComboBox2()->currentText());
    QVERIFY(!city.isEmpty());
    // Drops whatever was logged while the window was created, so that only the refresh is
    // compared.
    site.clearLog();

    startupRefresh(form);

    const QList<DemoSite::Request> requests = site.requests();
    QCOMPARE(targetsOf(site), readingTargets("varos=" + city) + kAllMaps);
    // The targets alone would not show the method or the protocol version, so the full request
    // line is checked too.
    for (const DemoSite::Request &request : requests)
        QCOMPARE(request.line, "GET " + request.target + " HTTP/1.0");
    QCOMPARE(harness.boxes.total(), 0);
    QVERIFY(!form.Image1->isEmpty());
    QVERIFY(!form.ImageFelho->isEmpty());
    QVERIFY(!form.Image2->isEmpty());
    QVERIFY(QFile::exists(harness.dir.filePath(QStringLiteral("mo_lumora.jpg"))));
    // The clock is a value the test sets, so the finish time can be compared exactly.
    QCOMPARE(form.LastRefreshTime, toDateTimeValue(harness.clock.time));
    // A finished refresh leaves the gate closed with Timer2 running to reopen it; compare
    // noServer(), where neither holds.
    QVERIFY(!form.RefreshAllowed);
    QVERIFY(form.Timer2->isActive());
    QVERIFY(form.TrayIconIdo->IconIndex() != BusyPictureIndex);
    // -65536 is what the field holds until a temperature has been fetched, so any other value
    // shows that the reading arrived.
    QVERIFY(form.LocalTemperature != -65536);
}

void TestRefreshCycle::connectionTestOpensTheRefresh()
{
    // The demo site logs no connection that sends nothing; this peer does.
    ScriptedPeer peer;
    answerLikeTheSite(peer);
    FormHarness harness(peer.baseUrl(), peer.address());
    TForm1 &form = harness.create();
    const QByteArray city = toCp1250(form.settingsTab()->ComboBox2()->currentText());
    peer.clear();

    startupRefresh(form);

    // The leading empty entry is the connection test: a connection opened and closed without a
    // byte sent, ahead of the first reading.
    QCOMPARE(peer.wire(), QByteArrayList { "" } + readingTargets("varos=" + city) + kAllMaps);
}

void TestRefreshCycle::cityNameGoesOutByteForByte()
{
    // In cp1250 \xc9 is É and \xe1 is á. The name also has a space, so both accents and a blank
    // have to reach the wire unescaped.
    const QByteArray ini = "[OPTIONS]\r\nVarosokSzama=2\r\n\r\n[VAROS]\r\n0=Budapest\r\n"
                           "1=\xc9rd Parkv\xe1ros\r\n\r\n[KOORD]\r\n0=03 Budapest 431 257\r\n"
                           "1=40 \xc9rd Parkv\xe1ros 414 280\r\n";
    QTemporaryDir iniDir;
    const QString iniPath = iniDir.filePath(QStringLiteral("varosok.ini"));
    FormHarness::writeFile(iniPath, ini);
    // Server and window read the same list; otherwise the city could be chosen here and be unknown
    // there.
    DemoSite site({ QStringLiteral("--cities"), iniPath });
    QVERIFY(site.isRunning());
    FormHarness harness(site.baseUrl(), site.serverAddress());
    // Has to be set before create(), so that the window is built with this list.
    harness.services.cityListPath = iniPath;
    TForm1 &form = harness.create();
    QVERIFY(chooseCity(form, QStringLiteral("Érd Parkváros")));
    site.clearLog();

    startupRefresh(form);

    const QByteArray location = "varos=\xc9rd Parkv\xe1ros";
    QCOMPARE(targetsOf(site), readingTargets(location) + kAllMaps);
    // Index 1 is the first request with a location, since index 0 is the average. The space inside
    // the name stays a plain space in the request line.
    QCOMPARE(site.requests().at(1).line,
        "GET /getdata.php?mod=idotext&varos=\xc9rd Parkv\xe1ros HTTP/1.0");
    QCOMPARE(harness.boxes.total(), 0);
}

// x runs from 0 to 839, so 840 is the first column outside, and y grows southwards, which puts -1
// above the top edge. The hu_HU rows repeat valid points with a decimal comma, where a misread
// fraction would shift the pixel sent.
void TestRefreshCycle::coordinates_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("onMap");
    QTest::addColumn<QByteArray>("locale"); // the user's: C library and decimal separator

    QTest::newRow("412 305") << 412 << 305 << true << QByteArray("C.UTF-8");
    QTest::newRow("0 611, the corner") << 0 << 611 << true << QByteArray("C.UTF-8");
    QTest::newRow("839 611, the far corner") << 839 << 611 << true << QByteArray("C.UTF-8");
    QTest::newRow("840 is east of the map") << 840 << 305 << false << QByteArray("C.UTF-8");
    QTest::newRow("412 305, hu_HU") << 412 << 305 << true << QByteArray("hu_HU.UTF-8");
    QTest::newRow("431 257, Budapest, hu_HU") << 431 << 257 << true << QByteArray("hu_HU.UTF-8");
    QTest::newRow("83 217, Sopron, hu_HU") << 83 << 217 << true << QByteArray("hu_HU.UTF-8");
    QTest::newRow("0 611, the corner, hu_HU") << 0 << 611 << true << QByteArray("hu_HU.UTF-8");
    QTest::newRow("-1 is north of the map") << 412 << -1 << false << QByteArray("C.UTF-8");
}

void TestRefreshCycle::coordinates()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(bool, onMap);
    QFETCH(QByteArray, locale);
    // Changes the C library's locale for this row only; it is put back when the object goes out of
    // scope.
    const ScopedCLocale userLocale(locale);
    QVERIFY2(userLocale.ok(), userLocale.failure().constData());
    const QChar separator = userLocale.decimalSeparator();
    // The separator is set apart from the C locale, so both have to agree for the row to stand for
    // one user's settings.
    setUserDecimalSeparatorForTesting(separator);
    // A failed QVERIFY returns from the function at once, so the reset sits in a guard. Being
    // declared before the harness, it also runs after the window is gone.
    const auto restoreSeparator
        = qScopeGuard([] { setUserDecimalSeparatorForTesting(std::nullopt); });

    DemoSite site;
    QVERIFY(site.isRunning());
    FormHarness harness(site.baseUrl(), site.serverAddress());
    TForm1 &form = harness.create();
    QVERIFY(chooseCoordinates(form, x, y));
    // The fields hold degrees as text. This makes sure the row's separator is really in use, as a
    // whole number would prove nothing about it.
    QVERIFY(form.settingsTab()->EditSzel()->text().contains(separator));
    site.clearLog();

    startupRefresh(form);

    if (onMap) {
        // The request carries the pixel, not the degrees: the text in the fields has to convert
        // back to exactly the x and y chosen above.
        const QByteArray location = "x=" + QByteArray::number(x) + "&y=" + QByteArray::number(y);
        QCOMPARE(targetsOf(site), readingTargets(location) + kAllMaps);
        QCOMPARE(harness.boxes.total(), 0);
    } else {
        // No reading is asked for; the refresh goes on with the maps.
        QCOMPARE(harness.boxes.errors, QStringList { kOffMap });
        QCOMPARE(targetsOf(site), kAllMaps);
        // Still the value from before any reading, although the refresh counts as finished.
        QCOMPARE(form.LocalTemperature, -65536);
        QCOMPARE(form.LastRefreshTime, toDateTimeValue(harness.clock.time));
    }
}

void TestRefreshCycle::secondPressWithinTwentySeconds()
{
    DemoSite site;
    QVERIFY(site.isRunning());
    FormHarness harness(site.baseUrl(), site.serverAddress());
    TForm1 &form = harness.create();
    press(form); // the gate is still closed from creation
    QCOMPARE(harness.boxes.errors, QStringList { kGate });
    // Gives the window real values to lose; without a completed refresh the comparisons below
    // would hold trivially.
    startupRefresh(form);
    harness.boxes.clear();
    site.clearLog();
    // Something else on the labels, to see the second press write them.
    for (QLabel *label : { form.Label6, form.Label7, form.Label11 })
        label->setText(QStringLiteral("x"));
    const double finished = form.LastRefreshTime;
    const QString hint = form.TrayIconIdo->Hint();
    const int icon = form.TrayIconIdo->IconIndex();
    const QImage picture = form.Image1->picture();
    const qint32 temperature = form.LocalTemperature;
    // Moves the clock alone and leaves Timer2 unfired, so the gate stays closed. It also makes a
    // wrongly accepted press visible, as LastRefreshTime would then be 10 s later.
    harness.clock.time = harness.clock.time.addSecs(10);

    press(form);

    QCOMPARE(harness.boxes.errors, QStringList { kGate });
    // A refused press still writes the loading text over the "x" on all three labels, though
    // nothing is fetched.
    QCOMPARE(loadingLabels(form), QStringList(3, QStringLiteral("Betöltés")));
    QVERIFY(site.requests().isEmpty());
    QCOMPARE(form.LastRefreshTime, finished);
    QCOMPARE(form.TrayIconIdo->Hint(), hint);
    QCOMPARE(form.TrayIconIdo->IconIndex(), icon);
    QCOMPARE(form.Image1->picture(), picture);
    QCOMPARE(form.LocalTemperature, temperature);
    QVERIFY(!form.RefreshAllowed);
    QVERIFY(form.Timer2->isActive());

    // Once Timer2 has reopened the gate the button refreshes again.
    gateTimerFires(form);
    // The timer fires once and stops; the next completed refresh starts it again.
    QVERIFY(!form.Timer2->isActive());
    press(form);
    // Six readings and three maps. The clock has moved only 10 s since the first refresh, so it is
    // Timer2 that decides, not the time of day.
    QCOMPARE(site.requests().size(), 9);
    QCOMPARE(form.LastRefreshTime, toDateTimeValue(harness.clock.time));
}

void TestRefreshCycle::noServer()
{
    DemoSite site;
    QVERIFY(site.isRunning());
    // Set before the window is created, so that creation already meets the refusal and shows its
    // one notice.
    QVERIFY(site.control("fault=refuse"));
    FormHarness harness(site.baseUrl(), site.serverAddress());
    TForm1 &form = harness.create();
    QCOMPARE(harness.boxes.errors.size(), 1); // the start-up notice
    harness.boxes.clear();
    const QString hint = form.TrayIconIdo->Hint();

    startupRefresh(form);

    // During a refresh the missing server is reported on the labels only, without a box.
    QCOMPARE(loadingLabels(form), QStringList(3, kNoServer));
    QCOMPARE(harness.boxes.total(), 0);
    // Unlike a completed refresh, this one leaves the gate open and Timer2 idle, and the finish
    // time stays at 0.0, meaning none yet.
    QVERIFY(form.RefreshAllowed);
    QVERIFY(!form.Timer2->isActive());
    QCOMPARE(form.LastRefreshTime, 0.0);
    QCOMPARE(form.TrayIconIdo->Hint(), hint);
    QVERIFY(form.TrayIconIdo->IconIndex() != BusyPictureIndex);
    QVERIFY(form.Image1->isEmpty());

    // The open gate lets the button try again at once.
    QVERIFY(site.control("fault=none"));
    site.clearLog();
    press(form);
    QCOMPARE(harness.boxes.total(), 0);
    QCOMPARE(site.requests().size(), 9);
    QVERIFY(!form.Image1->isEmpty());
    QVERIFY(!form.RefreshAllowed);
}

void TestRefreshCycle::mapThatDoesNotDecode_data()
{
    QTest::addColumn<QByteArray>("fault");
    // The two rows fail differently: one body is no JPEG at all, the other begins like one and
    // breaks off.
    QTest::newRow("an HTML page") << QByteArray("not-jpeg");
    QTest::newRow("half a JPEG") << QByteArray("truncated-jpeg");
}

void TestRefreshCycle::mapThatDoesNotDecode()
{
    QFETCH(QByteArray, fault);

    // Two weather slots apart, so every map the second refresh shows differs.
    DemoSite site({ QStringLiteral("--time"), QStringLiteral("2026-07-01T10:00") });
    QVERIFY(site.isRunning());
    FormHarness harness(site.baseUrl(), site.serverAddress());
    TForm1 &form = harness.create();
    startupRefresh(form);
    const QImage heat = form.Image1->picture();
    const QImage cloud = form.ImageFelho->picture();
    QVERIFY(!heat.isNull());

    // %3F and %3D stand for ? and =, so the whole map target is passed as the value of path. Only
    // the heat map is spoilt; the cloud map serves as the control.
    QVERIFY(
        site.control("time=2026-07-01T16:00&fault=" + fault + "&path=/kep.php%3Fkep%3Dhoterkep"));
    // The first refresh closed the gate, and moving the clock would not open it.
    gateTimerFires(form);
    harness.clock.time = harness.clock.time.addSecs(60);
    site.clearLog();
    press(form);

    QCOMPARE(targetsOf(site).size(), 9);
    // A picture that fails to decode leaves the previous one on show and stops neither the other
    // maps nor the finish time.
    QCOMPARE(form.Image1->picture(), heat);
    QVERIFY(form.ImageFelho->picture() != cloud);
    QCOMPARE(harness.boxes.total(), 0);
    QCOMPARE(form.LastRefreshTime, toDateTimeValue(harness.clock.time));
    QVERIFY(form.Timer2->isActive());
    // The file holds what came, picture or not.
    QFile file(harness.dir.filePath(QStringLiteral("mo_hoterkep.jpg")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    QVERIFY(!saved.isEmpty());
    // FF D8 is the marker that opens a JPEG. The truncated file still has it, so the check applies
    // only to the HTML row.
    if (fault == "not-jpeg")
        QVERIFY(!saved.startsWith("\xff\xd8"));
}

void TestRefreshCycle::trayMenuRefreshBringsTheWindowBack_data()
{
    QTest::addColumn<bool>("maximised"); // the window before it went to the tray
    QTest::newRow("normal") << false;
    QTest::newRow("maximised") << true;
}

void TestRefreshCycle::trayMenuRefreshBringsTheWindowBack()
{
    QFETCH(bool, maximised);
    ScriptedPeer peer;
    answerLikeTheSite(peer);
    FormHarness harness(peer.baseUrl(), peer.address());
    TForm1 &form = harness.create();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    if (maximised) {
        form.showMaximized();
        QTRY_VERIFY(form.isMaximized());
    }
    form.TrayIconHom->Minimize();
    form.TrayIconIdo->Minimize();
    QTRY_VERIFY(!form.isVisible());
    // The gate is closed from creation and no refresh has run here, so the test opens it by hand.
    form.RefreshAllowed = true;
    peer.clear();

    form.guard([&] { form.Frissts1Click(); });

    // Bringing the window back is not enough: the same menu choice must also carry out a full
    // refresh.
    QCOMPARE(peer.targets().size(), 9);
    QCOMPARE(form.LastRefreshTime, toDateTimeValue(harness.clock.time));
    // Back in its normal state, whatever it was before.
    QVERIFY(form.isVisible());
    QVERIFY(!form.isMinimized());
    QVERIFY(!form.isMaximized());
    // Nor does the window manager make it so once it has mapped the window.
    QVERIFY(windowManagerCaughtUp());
    QVERIFY(!form.isMaximized());
}

void TestRefreshCycle::gateReopensAfterTwentySecondsExactly()
{
    ScriptedPeer peer;
    answerLikeTheSite(peer);
    FormHarness harness(peer.baseUrl(), peer.address());
    TForm1 &form = harness.create();
    startupRefresh(form);
    QVERIFY(form.Timer2->isActive());
    QCOMPARE(form.Timer2->interval(), 20000);
    // A coarse timer may fire up to 5 % early; the gate's may not.
    QCOMPARE(form.Timer2->timerType(), Qt::PreciseTimer);

    // The same timer, shortened so the test need not wait 20 s.
    QElapsedTimer clock;
    // start(1000) replaces the interval but keeps the timer type and its connections, so the
    // window's own handler still opens the gate.
    form.Timer2->start(1000);
    clock.start();
    // 5 s is only the limit for waiting on a slow machine; the lower bound is checked next.
    QTRY_VERIFY_WITH_TIMEOUT(form.RefreshAllowed, scaledMs(5000));
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!form.Timer2->isActive());
}

void TestRefreshCycle::trayHintNamesTheFinishTime_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("hint");
    QTest::newRow("14:03:09") << QTime(14, 3, 9)
                              << QStringLiteral("Időjárás - Jelenlegi képek: 14:03:09");
    // Only the hour goes unpadded: 9, 5 and 7 give 9:05:07, not 09:05:07 or 9:5:7.
    QTest::newRow("no leading zero on the hour")
        << QTime(9, 5, 7) << QStringLiteral("Időjárás - Jelenlegi képek: 9:05:07");
}

void TestRefreshCycle::trayHintNamesTheFinishTime()
{
    QFETCH(QTime, time);
    QFETCH(QString, hint);

    ScriptedPeer peer;
    answerLikeTheSite(peer);
    FormHarness harness(peer.baseUrl(), peer.address());
    // Replaces the time and keeps the date, before the window exists, so creation and refresh see
    // the same moment.
    harness.clock.time.setTime(time);
    TForm1 &form = harness.create();

    startupRefresh(form);

    QCOMPARE(form.TrayIconIdo->Hint(), hint);
    // Converts back to date and time, which shows that the floating-point value still names the
    // moment given in the hint.
    QCOMPARE(fromDateTimeValue(form.LastRefreshTime), harness.clock.time);
}

// The class is defined in a .cpp, so its moc output has to be included below, or the functions
// declared by Q_OBJECT would have no definition.
QTEST_MAIN(TestRefreshCycle)
#include "test_refreshcycle.moc"
