// What a refresh does when the readings' answers fail, when a failure escapes
// one of its steps, and when a refresh is asked for in the middle of one.
#include "refreshfixture.h"
#include "support/scriptedpeer.h"
#include "support/siteanswers.h"
#include "support/stalledlistener.h"

#include "server/httpclient.h"
#include "tray/popupmenu.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QtTest>

using namespace lumora;
using namespace lumora::test;

namespace {

const QString kGate = QStringLiteral("A minimális idő két frissítés között 20 másodperc!");

struct Window
{
    ScriptedPeer peer;
    // Where the connection test goes when it is not the site's own address.
    ScriptedPeer testPeer;
    std::unique_ptr<FormHarness> harness;
    TForm1 *form = nullptr;

    explicit Window(bool separateTestAddress = false)
    {
        answerLikeTheSite(peer);
        harness = std::make_unique<FormHarness>(
            peer.baseUrl(), separateTestAddress ? testPeer.address() : peer.address());
        form = &harness->create();
        harness->boxes.clear();
        peer.clear();
        testPeer.clear();
    }

    // A refresh a minute after the last one, its gate reopened.
    void refreshAgain()
    {
        gateTimerFires(*form);
        harness->clock.time = harness->clock.time.addSecs(60);
        peer.clear();
        press(*form);
    }

    // Every answer of the readings changed, so what is kept shows.
    void changeReadings()
    {
        peer.answers.insert("/atlag.php",
            { "-3.5 \xb0"
              "C" });
        peer.answers.insert("/getdata.php?mod=idotext&", { "Borult" });
        peer.answers.insert("/getdata.php?mod=ido&", { "23" });
        peer.answers.insert("/getdata.php?mod=szel&", { "0" });
        peer.answers.insert("/getdata.php?mod=szeltext&", { "Sz\xe9lcsend" });
        peer.answers.insert("/getdata.php?mod=hom&", { "-2" });
    }
};

struct Readings
{
    double average;
    QByteArray weatherText;
    qint32 weatherCode;
    qint32 windCode;
    QByteArray windText;
    qint32 temperature;

    explicit Readings(const TForm1 &form)
        : average(form.AverageTemperature)
        , weatherText(form.LocalWeatherText)
        , weatherCode(form.WeatherCode)
        , windCode(form.WindCode)
        , windText(form.LocalWindText)
        , temperature(form.LocalTemperature)
    {
    }
};

// After a failure escaped a step: no finish time, the icon and tooltip as
// before the refresh, and the gate closed only until Timer2 fires.
void checkRecovered(TForm1 &form, int icon, const QString &hint)
{
    QCOMPARE(form.LastRefreshTime, 0.0);
    QCOMPARE(form.TrayIconIdo->IconIndex(), icon);
    QCOMPARE(form.TrayIconIdo->Hint(), hint);
    QVERIFY(!form.RefreshAllowed);
    QVERIFY(form.Timer2->isActive());
    gateTimerFires(form);
    QVERIFY(form.RefreshAllowed);
}

QByteArrayList readingsAsked(const QByteArrayList &targets)
{
    QByteArrayList asked;
    for (const QByteArray &target : targets)
        if (!target.startsWith("/kep.php"))
            asked << target.split('&').first();
    return asked;
}

} // namespace

class TestRefreshFailures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstRefreshReadsEverything();
    void averageThatIsNoNumber_data();
    void averageThatIsNoNumber();
    void windCodeRequestFails();
    void emptyTemperature_data();
    void emptyTemperature();
    void busyPictureWhileReadingsAreFetched();
    void unknownConditionUntilTheFirstReadings_data();
    void unknownConditionUntilTheFirstReadings();
    void temperatureFollowsTheDesktopColours();
    void locationChangedDuringTheReadings_data();
    void locationChangedDuringTheReadings();
    void locationThatIsNoNumber();
    void wallpaperOfAMapNeverDownloaded();
    void refreshAskedForDuringATransfer_data();
    void refreshAskedForDuringATransfer();
    void refreshAskedForDuringTheConnectionTest();
};

void TestRefreshFailures::firstRefreshReadsEverything()
{
    Window window;
    TForm1 &form = *window.form;
    startupRefresh(form);
    QCOMPARE(form.AverageTemperature, 12.0);
    QCOMPARE(form.LocalWeatherText, QByteArray("Der\xfclt"));
    QCOMPARE(form.WeatherCode, 21);
    QCOMPARE(form.WindCode, 23);
    QCOMPARE(form.LocalWindText, QByteArray("Gyenge \xe9szakkeleti sz\xe9l"));
    QCOMPARE(form.LocalTemperature, 14);
    QCOMPARE(form.PopupMenu1->Hom1()->text(),
        QStringLiteral("Magyarország átlagos hőmérséklete: 12.5 °C"));
    QVERIFY(near(centreOf(form.Image1), Qt::red));
    QVERIFY(near(centreOf(form.ImageFelho), Qt::green));
    QVERIFY(near(centreOf(form.Image2), Qt::blue));
}

void TestRefreshFailures::averageThatIsNoNumber_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("-12 °C") << QByteArray("-12 \xb0"
                                          "C");
    QTest::newRow("°C") << QByteArray("\xb0"
                                      "C");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("an error page") << QByteArray("<html>nincs adat</html>");
}

void TestRefreshFailures::averageThatIsNoNumber()
{
    QFETCH(QByteArray, answer);

    Window window;
    TForm1 &form = *window.form;
    startupRefresh(form);
    const Readings before(form);
    window.changeReadings();
    window.peer.answers.insert("/atlag.php", { answer });

    window.refreshAgain();

    QCOMPARE(form.PopupMenu1->Hom1()->text(),
        QStringLiteral("Magyarország átlagos hőmérséklete: ") + fromCp1250(answer));
    const Readings after(form);
    QCOMPARE(after.average, before.average);
    QCOMPARE(after.weatherText, before.weatherText);
    QCOMPARE(after.weatherCode, before.weatherCode);
    QCOMPARE(after.windCode, before.windCode);
    QCOMPARE(after.windText, before.windText);
    QCOMPARE(after.temperature, before.temperature);
    // The sequence ended at the average; the maps still came.
    QCOMPARE(readingsAsked(window.peer.targets()), QByteArrayList { "/atlag.php" });
    QCOMPARE(mapsAmong(window.peer.targets()), QStringLiteral("012"));
    QCOMPARE(window.harness->boxes.total(), 0);
    QCOMPARE(form.LastRefreshTime, toDateTimeValue(window.harness->clock.time));
}

void TestRefreshFailures::windCodeRequestFails()
{
    Window window;
    TForm1 &form = *window.form;
    startupRefresh(form);
    const Readings before(form);
    window.changeReadings();
    window.peer.answers.insert("/getdata.php?mod=szel&", { .body = QByteArray(), .drop = true });

    window.refreshAgain();

    QCOMPARE(form.AverageTemperature, -3.0);
    QCOMPARE(form.LocalWeatherText, QByteArray("Borult"));
    QCOMPARE(form.WeatherCode, 23);
    QCOMPARE(form.WindCode, before.windCode);
    QCOMPARE(form.LocalWindText, before.windText);
    QCOMPARE(form.LocalTemperature, before.temperature);
    QCOMPARE(readingsAsked(window.peer.targets()),
        (QByteArrayList { "/atlag.php", "/getdata.php?mod=idotext", "/getdata.php?mod=ido",
            "/getdata.php?mod=szel" }));
    QCOMPARE(mapsAmong(window.peer.targets()), QStringLiteral("012"));
    QCOMPARE(window.harness->boxes.total(), 0);
    QCOMPARE(form.LastRefreshTime, toDateTimeValue(window.harness->clock.time));
}

void TestRefreshFailures::emptyTemperature_data()
{
    QTest::addColumn<QByteArray>("average");
    QTest::addColumn<int>("first");
    QTest::newRow("12.5 °C") << QByteArray("12.5 \xb0"
                                           "C")
                             << 12;
    QTest::newRow("-3.5 °C") << QByteArray("-3.5 \xb0"
                                           "C")
                             << -3;
    QTest::newRow("5 °C") << QByteArray("5 \xb0"
                                        "C")
                          << 5;
}

void TestRefreshFailures::emptyTemperature()
{
    QFETCH(QByteArray, average);
    QFETCH(int, first);

    Window window;
    TForm1 &form = *window.form;
    QCOMPARE(form.LocalTemperature, -65536);
    window.peer.answers.insert("/atlag.php", { average });
    window.peer.answers.insert("/getdata.php?mod=hom&", { QByteArray() });

    // Never fetched: the average stands in, cut toward zero.
    startupRefresh(form);
    QCOMPARE(form.LocalTemperature, first);

    // Afterwards an empty answer keeps the last temperature.
    window.peer.answers.insert("/atlag.php",
        { "21 \xb0"
          "C" });
    window.refreshAgain();
    QCOMPARE(form.AverageTemperature, 21.0);
    QCOMPARE(form.LocalTemperature, first);

    window.peer.answers.insert("/getdata.php?mod=hom&", { "-7" });
    window.refreshAgain();
    QCOMPARE(form.LocalTemperature, -7);
    QCOMPARE(window.harness->boxes.total(), 0);
}

void TestRefreshFailures::unknownConditionUntilTheFirstReadings_data()
{
    QTest::addColumn<QString>("firstRefresh");
    QTest::newRow("none yet") << QString();
    QTest::newRow("no server at the start") << QStringLiteral("no server");
    QTest::newRow("average that is no number") << QStringLiteral("no average");
    QTest::newRow("condition request fails") << QStringLiteral("no condition");
}

void TestRefreshFailures::unknownConditionUntilTheFirstReadings()
{
    QFETCH(QString, firstRefresh);

    Window window(true);
    TForm1 &form = *window.form;
    // Picture 21 is the pale cloud with "?"; 0 would be the clear sky.
    QCOMPARE(form.TrayIconIdo->IconIndex(), 21);
    if (!firstRefresh.isEmpty()) {
        if (firstRefresh == QLatin1String("no server"))
            window.testPeer.refuse();
        else if (firstRefresh == QLatin1String("no average"))
            window.peer.answers.insert("/atlag.php", { "<html>nincs adat</html>" });
        else
            window.peer.answers.insert("/getdata.php?mod=ido&", { .body = {}, .drop = true });
        startupRefresh(form);
        QCOMPARE(form.TrayIconIdo->IconIndex(), 21);
    }

    if (firstRefresh == QLatin1String("no server"))
        return; // the test address stays closed
    // The first readings name the condition (code 21: the sun half behind a
    // cloud, picture 2).
    answerLikeTheSite(window.peer);
    if (firstRefresh.isEmpty())
        startupRefresh(form);
    else
        window.refreshAgain();
    QCOMPARE(form.TrayIconIdo->IconIndex(), 2);
}

void TestRefreshFailures::temperatureFollowsTheDesktopColours()
{
    const auto pixelsOf = [](const QIcon &icon, QRgb colour) {
        const QImage image = icon.pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixel(x, y) == colour ? 1 : 0;
        return count;
    };
    const QPalette original = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(original); });
    Window window;
    TForm1 &form = *window.form;
    startupRefresh(form);
    window.peer.clear();
    const QRgb red = qRgb(200, 0, 0);
    QCOMPARE(pixelsOf(form.TrayIconHom->currentIcon(), red), 0);

    // The desktop switches its colours while the program runs; no refresh
    // comes in between.
    QPalette changed = original;
    changed.setColor(QPalette::WindowText, QColor(red));
    QApplication::setPalette(changed);
    QTRY_VERIFY(pixelsOf(form.TrayIconHom->currentIcon(), red) > 8);
    QCOMPARE(window.peer.targets().size(), 0);
}

void TestRefreshFailures::busyPictureWhileReadingsAreFetched()
{
    Window window;
    TForm1 &form = *window.form;
    QHash<QByteArray, int> icons;
    QHash<QByteArray, QString> hints;
    window.peer.beforeAnswer = [&](const QByteArray &target) {
        icons.insert(target, form.TrayIconIdo->IconIndex());
        hints.insert(target, form.TrayIconIdo->Hint());
    };

    startupRefresh(form);

    QCOMPARE(icons.value("/atlag.php"), BusyPictureIndex);
    QCOMPARE(hints.value("/atlag.php"), QStringLiteral("Időjárás - Frissítés folyamatban..."));
    // The weather picture replaces the busy one before the maps come.
    QCOMPARE(icons.value("/kep.php?kep=hoterkep"), weatherPictureIndex(21));
    QCOMPARE(form.TrayIconIdo->IconIndex(), weatherPictureIndex(21));
}

void TestRefreshFailures::locationChangedDuringTheReadings_data()
{
    QTest::addColumn<bool>("toCoordinates"); // else to no entry at all
    QTest::newRow("to Egyéb...") << true;
    QTest::newRow("to no entry") << false;
}

void TestRefreshFailures::locationChangedDuringTheReadings()
{
    QFETCH(bool, toCoordinates);

    Window window;
    TForm1 &form = *window.form;
    QComboBox *list = form.settingsTab()->ComboBox2();
    const QByteArray city = toCp1250(list->currentText());
    // The pixel the fields give when the refresh starts; typing afterwards
    // does not move it.
    const qint32 x
        = LongitudeToPixelX(readReal(QStringView(form.settingsTab()->EditHossz()->text())));
    const qint32 y
        = LatitudeToPixelY(readReal(QStringView(form.settingsTab()->EditSzel()->text())));
    window.peer.beforeAnswer = [&](const QByteArray &target) {
        if (!target.startsWith("/getdata.php?mod=idotext&"))
            return;
        list->setCurrentIndex(toCoordinates ? list->count() - 1 : -1);
        form.settingsTab()->EditHossz()->setText(QStringLiteral("17"));
    };

    startupRefresh(form);

    const QByteArray later = toCoordinates
        ? "x=" + QByteArray::number(x) + "&y=" + QByteArray::number(y)
        : QByteArray("varos=");
    QByteArrayList expected { "/atlag.php", "/getdata.php?mod=idotext&varos=" + city };
    for (const char *mod : { "ido", "szel", "szeltext", "hom" })
        expected << "/getdata.php?mod=" + QByteArray(mod) + "&" + later;
    QCOMPARE(window.peer.targets().mid(0, 6), expected);
    QCOMPARE(window.harness->boxes.total(), 0);
}

void TestRefreshFailures::locationThatIsNoNumber()
{
    Window window;
    TForm1 &form = *window.form;
    QVERIFY(chooseCoordinates(form, 412, 305));
    form.settingsTab()->EditHossz()->setText(QStringLiteral("abc"));
    const int icon = form.TrayIconIdo->IconIndex();
    const QString hint = form.TrayIconIdo->Hint();

    startupRefresh(form);

    QCOMPARE(window.harness->boxes.errors,
        QStringList { QStringLiteral("'abc' is not a valid floating point value") });
    QCOMPARE(window.peer.targets(), QByteArrayList()); // ended before the readings
    QCOMPARE(window.peer.wire().size(), 1); // the connection test
    // Neither busy nor closed for good: Timer2 reopens the gate as usual.
    checkRecovered(form, icon, hint);
    if (QTest::currentTestFailed())
        return;

    window.harness->boxes.clear();
    QVERIFY(chooseCoordinates(form, 412, 305));
    press(form);
    QCOMPARE(window.harness->boxes.total(), 0);
    QCOMPARE(window.peer.targets().size(), 9);
    QCOMPARE(form.LastRefreshTime, toDateTimeValue(window.harness->clock.time));
}

void TestRefreshFailures::wallpaperOfAMapNeverDownloaded()
{
    Window window;
    TForm1 &form = *window.form;
    // The rotating refresh brings only the heat map; the wallpaper wants the
    // cloud picture, whose file was never written.
    form.settingsTab()->CheckBoxVar()->setChecked(true);
    form.settingsTab()->CheckDlLumora()->setChecked(false);
    form.settingsTab()->CheckDlSzel()->setChecked(false);
    form.settingsTab()->ComboBox3()->setCurrentIndex(2);
    const QString hint = form.TrayIconIdo->Hint();

    startupRefresh(form);

    QCOMPARE(window.harness->boxes.errors.size(), 1);
    QVERIFY(window.harness->boxes.errors.first().contains(QStringLiteral("mo_lumora.jpg")));
    QCOMPARE(mapsAmong(window.peer.targets()), QStringLiteral("0"));
    QVERIFY(window.harness->desktop.wallpapers.isEmpty());
    // The readings came, so their picture shows; no refresh "in progress".
    checkRecovered(form, weatherPictureIndex(21), hint);
    if (QTest::currentTestFailed())
        return;

    // With the heat map chosen the same refresh goes through.
    window.harness->boxes.clear();
    form.settingsTab()->ComboBox3()->setCurrentIndex(1);
    press(form);
    QCOMPARE(window.harness->boxes.total(), 0);
    QCOMPARE(window.harness->desktop.wallpapers.size(), 1);
    QCOMPARE(form.LastRefreshTime, toDateTimeValue(window.harness->clock.time));
}

void TestRefreshFailures::refreshAskedForDuringATransfer_data()
{
    QTest::addColumn<bool>("testAddressDown");
    QTest::newRow("server there") << false;
    // The test address stops answering meanwhile; the running refresh must
    // not learn of it from the nested request.
    QTest::newRow("test address gone") << true;
}

void TestRefreshFailures::refreshAskedForDuringATransfer()
{
    QFETCH(bool, testAddressDown);

    Window window(true);
    TForm1 &form = *window.form;
    form.AutoUpdateInterval = 1;
    window.harness->clock.time.setTime(QTime(14, 6, 0));
    bool nestedDone = false;
    bool clientBusy = false;
    window.peer.beforeAnswer = [&](const QByteArray &target) {
        if (target != "/kep.php?kep=felhokep" || nestedDone)
            return;
        nestedDone = true;
        clientBusy = form.NMHTTP1->isBusy();
        if (testAddressDown)
            window.testPeer.refuse();
        // The toolbar button and a schedule tick, while the cloud picture waits.
        press(form);
        scheduleTick(form);
    };

    startupRefresh(form);

    QVERIFY(nestedDone);
    QVERIFY(clientBusy);
    QCOMPARE(window.harness->boxes.errors, QStringList { kGate });
    QCOMPARE(form.TickCount, 0); // the tick found the gate closed and did not count
    // No second connection test beside the waiting transfer.
    QCOMPARE(window.testPeer.wire().size(), 1);
    // The waiting transfer went on: its picture arrived and the refresh ended.
    QVERIFY(near(centreOf(form.ImageFelho), Qt::green));
    QVERIFY(near(centreOf(form.Image2), Qt::blue));
    QCOMPARE(mapsAmong(window.peer.targets()), QStringLiteral("012"));
    QCOMPARE(window.peer.targets().size(), 9);
    QCOMPARE(form.LastRefreshTime, toDateTimeValue(window.harness->clock.time));
    QCOMPARE(loadingLabels(form), QStringList(3, QStringLiteral("Betöltés")));
    QCOMPARE(form.NMHTTP1->timeOut(), 20000); // the 20 s pause limit
    QVERIFY(form.Timer2->isActive());
}

void TestRefreshFailures::refreshAskedForDuringTheConnectionTest()
{
    // The connection test of the start-up refresh hangs (a slow network)
    // while the user presses the button and a schedule tick comes: the
    // refresh in progress holds the gate from its first step.
    ScriptedPeer peer;
    answerLikeTheSite(peer);
    StalledListener server;
    QVERIFY(server.isListening());
    server.release();
    FormHarness harness(peer.baseUrl(), server.address());
    TForm1 &form = harness.create();
    form.AutoUpdateInterval = 1;
    harness.clock.time.setTime(QTime(14, 6, 0));
    harness.boxes.clear();
    peer.clear();
    server.stall();

    QByteArrayList duringTheTest;
    bool refreshing = false;
    QTimer::singleShot(200, &form, [&] {
        refreshing = form.isRefreshing();
        press(form);
        scheduleTick(form);
        duringTheTest = peer.targets();
        server.release();
    });
    startupRefresh(form);

    QVERIFY(refreshing);
    QCOMPARE(duringTheTest, QByteArrayList());
    // The nested press got the gate message; the refresh itself none.
    QCOMPARE(harness.boxes.errors, QStringList { kGate });
    QCOMPARE(form.TickCount, 0);
    // One refresh on the wire: six readings and three maps, once each.
    QCOMPARE(peer.targets().size(), 9);
    QCOMPARE(mapsAmong(peer.targets()), QStringLiteral("012"));
    QCOMPARE(form.LastRefreshTime, toDateTimeValue(harness.clock.time));
    QVERIFY(!form.RefreshAllowed);
    QVERIFY(form.Timer2->isActive());
    QVERIFY(!form.isRefreshing());
}

QTEST_MAIN(TestRefreshFailures)
#include "test_refreshfailures.moc"
