// A refresh against a site that misbehaves returns and leaves the window
// sane: every map shows the picture before the fault or a whole new one;
// once the site is healthy again, the next refresh brings the new maps.
#include "../shell/formharness.h"
#include "base/conversions.h"
#include "base/failure.h"
#include "pictures/jpegimage.h"
#include "server/weatherprotocol.h"
#include "shell/picturebox.h"

#include <QLabel>
#include <QtTest>

using namespace lumora;
using namespace lumora::test;

class TestFaultsRecovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recoversAfterFault_data();
    void recoversAfterFault();
};

namespace {

const MapKind kKinds[] = { MapKind::Hoterkep, MapKind::Lumora, MapKind::Szelterkep };

PictureBox *pictureOf(const TForm1 &form, MapKind kind)
{
    switch (kind) {
    case MapKind::Hoterkep:
        return form.Image1;
    case MapKind::Lumora:
        return form.ImageFelho;
    case MapKind::Szelterkep:
        return form.Image2;
    }
    return nullptr;
}

QList<QImage> shown(const TForm1 &form)
{
    QList<QImage> images;
    for (MapKind kind : kKinds)
        images.append(pictureOf(form, kind)->picture().convertToFormat(QImage::Format_RGB888));
    return images;
}

// The three maps the site serves at its present weather time, decoded.
QList<QImage> served(const DemoSite &site)
{
    QList<QImage> images;
    for (MapKind kind : kKinds) {
        const QByteArray url = mapUrl(site.baseUrl(), kind);
        const DemoSite::Answer answer = site.get(url.mid(site.baseUrl().size()));
        try {
            const DecodedImage d = decodeJpeg(answer.body);
            images.append(QImage(reinterpret_cast<const uchar *>(d.rgb.constData()), d.width,
                d.height, d.width * 3, QImage::Format_RGB888)
                              .copy());
        } catch (const Failure &failure) {
            qWarning() << "the site's map did not decode:" << failure.message() << "status"
                       << answer.status << "connected" << answer.connected << "closed"
                       << answer.closed << answer.error << answer.head.left(200);
            images.append(QImage());
        }
    }
    return images;
}

// The site's weather clock is fixed, one hour apart for each refresh, so the
// maps of each refresh are known and differ from the last one's.
bool setWeatherTime(DemoSite &site, int hour)
{
    return site.control(
        "time=2026-07-01T" + QByteArray::number(hour).rightJustified(2, '0') + ":30");
}

} // namespace

void TestFaultsRecovery::recoversAfterFault_data()
{
    QTest::addColumn<QByteArray>("fault"); // control query before the refresh
    QTest::addColumn<QByteArray>("midway"); // and one 250 ms into it
    QTest::addColumn<bool>("mapsArrive"); // the maps still come whole through the fault

    // A stall waits out the transfer time-out (20 s a map), too slow here; the
    // program-level test closes the window during one instead.
    QTest::newRow("reset") << QByteArray("fault=reset&path=/kep.php") << QByteArray() << false;
    QTest::newRow("trickle") << QByteArray("fault=trickle=30&path=/kep.php") << QByteArray()
                             << true;
    // A megabyte of header lines is within what the client reads.
    QTest::newRow("megabyte header")
        << QByteArray("fault=huge-header&path=/kep.php") << QByteArray() << true;
    QTest::newRow("junk body") << QByteArray("fault=not-jpeg&path=/kep.php") << QByteArray()
                               << false;
    QTest::newRow("truncated jpeg")
        << QByteArray("fault=truncated-jpeg&path=/kep.php") << QByteArray() << false;
    QTest::newRow("close early") << QByteArray("fault=close-early&path=/kep.php") << QByteArray()
                                 << false;
    QTest::newRow("readings not integers")
        << QByteArray("fault=not-integer") << QByteArray() << true;
    QTest::newRow("close early everywhere")
        << QByteArray("fault=close-early") << QByteArray() << false;
    QTest::newRow("refused") << QByteArray("fault=refuse") << QByteArray() << false;
    // Answers 100 ms apart; the site stops listening after the first readings.
    QTest::newRow("refused mid-refresh")
        << QByteArray("delay=100") << QByteArray("fault=refuse") << false;
}

void TestFaultsRecovery::recoversAfterFault()
{
    QFETCH(QByteArray, fault);
    QFETCH(QByteArray, midway);
    QFETCH(bool, mapsArrive);

    DemoSite site;
    QVERIFY(site.isRunning());
    FormHarness h(site.localhostUrl(), site.serverAddress());
    TForm1 &form = h.create();
    QVERIFY(form.ServerReachable);
    h.boxes.clear();

    // A healthy refresh first, so there are pictures a fault could spoil.
    QVERIFY(setWeatherTime(site, 10));
    form.RefreshAllowed = true;
    QVERIFY(form.guard([&] { form.RefreshAll(); }));
    const double healthyTime = form.LastRefreshTime;
    QVERIFY(healthyTime > 0);
    const QList<QImage> beforeFault = shown(form);
    QCOMPARE(beforeFault, served(site));
    QCOMPARE(h.boxes.errors, QStringList());

    // The weather moves on and the fault strikes.
    QVERIFY(setWeatherTime(site, 11));
    QVERIFY(site.control(fault));
    h.clock.time = h.clock.time.addSecs(300);
    form.Timer2Timer();
    const int requestsBefore = int(site.requests().size());
    if (!midway.isEmpty())
        QTimer::singleShot(250, &form, [&] { QVERIFY(site.control(midway)); });
    form.guard([&] { form.RefreshAll(); });
    if (!midway.isEmpty()) // the fault did arrive in the middle
        QVERIFY(site.requests().size() - requestsBefore >= 2);
    QVERIFY(!form.Label6->text().isEmpty());
    qInfo() << "under the fault:" << h.boxes.errors
            << "last refresh kept:" << (form.LastRefreshTime == healthyTime);

    // The refresh returned. Each picture is the one before the fault, or,
    // where the fault spared the maps, the site's new map whole: never half
    // a picture.
    QVERIFY(site.control("fault=none&delay=0"));
    const QList<QImage> underFault = shown(form);
    const QList<QImage> expected = mapsArrive ? served(site) : beforeFault;
    for (int i = 0; i < underFault.size(); ++i) {
        QCOMPARE(underFault[i].size(), QSize(840, 612));
        QVERIFY2(underFault[i] == expected[i],
            qPrintable(QStringLiteral("map %1 is not the %2")
                           .arg(i)
                           .arg(mapsArrive ? QStringLiteral("new one")
                                           : QStringLiteral("one before the fault"))));
    }
    if (mapsArrive)
        QVERIFY(underFault != beforeFault);

    // Healthy again: the next refresh completes with the new maps.
    QVERIFY(setWeatherTime(site, 12));
    h.boxes.clear();
    h.clock.time = h.clock.time.addSecs(300);
    form.Timer2Timer();
    QVERIFY(form.guard([&] { form.RefreshAll(); }));
    QCOMPARE(h.boxes.errors, QStringList());
    QVERIFY(form.LastRefreshTime > healthyTime);
    QCOMPARE(form.LastRefreshTime, toDateTimeValue(h.clock.time));
    const QList<QImage> healthy = shown(form);
    QCOMPARE(healthy, served(site));
    for (int i = 0; i < healthy.size(); ++i)
        QVERIFY(healthy[i] != underFault[i]);
}

QTEST_MAIN(TestFaultsRecovery)
#include "test_faults_recovery.moc"
