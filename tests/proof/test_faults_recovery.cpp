// A refresh against a site that misbehaves returns and leaves the window
// sane; once the site is healthy again, the next refresh brings new maps.
#include "../shell/formharness.h"
#include "base/conversions.h"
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

QList<PictureBox *> pictures(const TForm1 &form)
{
    return { form.Image1, form.ImageFelho, form.Image2 };
}

} // namespace

void TestFaultsRecovery::recoversAfterFault_data()
{
    QTest::addColumn<QByteArray>("fault"); // control query before the refresh
    QTest::addColumn<QByteArray>("midway"); // and one 250 ms into it

    // A stall waits out the transfer time-out (20 s a map), too slow here; the
    // program-level test closes the window during one instead.
    QTest::newRow("reset") << QByteArray("fault=reset&path=/kep.php") << QByteArray();
    QTest::newRow("trickle") << QByteArray("fault=trickle=30&path=/kep.php") << QByteArray();
    QTest::newRow("megabyte header")
        << QByteArray("fault=huge-header&path=/kep.php") << QByteArray();
    QTest::newRow("junk body") << QByteArray("fault=not-jpeg&path=/kep.php") << QByteArray();
    QTest::newRow("truncated jpeg")
        << QByteArray("fault=truncated-jpeg&path=/kep.php") << QByteArray();
    QTest::newRow("close early") << QByteArray("fault=close-early&path=/kep.php") << QByteArray();
    QTest::newRow("readings not integers") << QByteArray("fault=not-integer") << QByteArray();
    QTest::newRow("close early everywhere") << QByteArray("fault=close-early") << QByteArray();
    QTest::newRow("refused") << QByteArray("fault=refuse") << QByteArray();
    // Answers 100 ms apart; the site stops listening after the first readings.
    QTest::newRow("refused mid-refresh") << QByteArray("delay=100") << QByteArray("fault=refuse");
}

void TestFaultsRecovery::recoversAfterFault()
{
    QFETCH(QByteArray, fault);
    QFETCH(QByteArray, midway);

    DemoSite site({ QStringLiteral("--slot"), QStringLiteral("1") });
    QVERIFY(site.isRunning());
    FormHarness h(site.localhostUrl(), site.serverAddress());
    TForm1 &form = h.create();
    QVERIFY(form.ServerReachable);
    h.boxes.clear();

    // A healthy refresh first, so there are pictures a fault could spoil.
    form.RefreshAllowed = true;
    QVERIFY(form.guard([&] { form.RefreshAll(); }));
    const double healthyTime = form.LastRefreshTime;
    QVERIFY(healthyTime > 0);
    for (PictureBox *picture : pictures(form))
        QVERIFY(!picture->isEmpty());
    QCOMPARE(h.boxes.errors, QStringList());

    QVERIFY(site.control(fault));
    h.clock.time = h.clock.time.addSecs(300);
    form.Timer2Timer();
    const int requestsBefore = int(site.requests().size());
    if (!midway.isEmpty())
        QTimer::singleShot(250, &form, [&] { QVERIFY(site.control(midway)); });
    form.guard([&] { form.RefreshAll(); });
    if (!midway.isEmpty()) // the fault did arrive in the middle
        QVERIFY(site.requests().size() - requestsBefore >= 2);
    // The refresh returned; what it could not fetch is reported, not half-shown.
    for (PictureBox *picture : pictures(form)) {
        QVERIFY(!picture->isEmpty());
        QCOMPARE(picture->picture().size(), QSize(840, 612));
    }
    QVERIFY(!form.Label6->text().isEmpty());
    qInfo() << "under the fault:" << h.boxes.errors
            << "last refresh kept:" << (form.LastRefreshTime == healthyTime);

    // Healthy again: the next refresh completes with new maps.
    QVERIFY(site.control("fault=none&delay=0"));
    QTest::qWait(1100); // into the next weather slot, so the maps change
    const QImage before = form.Image1->picture();
    h.boxes.clear();
    h.clock.time = h.clock.time.addSecs(300);
    form.Timer2Timer();
    QVERIFY(form.guard([&] { form.RefreshAll(); }));
    QCOMPARE(h.boxes.errors, QStringList());
    QVERIFY(form.LastRefreshTime > healthyTime);
    QCOMPARE(form.LastRefreshTime, toDateTimeValue(h.clock.time));
    for (PictureBox *picture : pictures(form))
        QCOMPARE(picture->picture().size(), QSize(840, 612));
    QVERIFY(form.Image1->picture() != before);
}

QTEST_MAIN(TestFaultsRecovery)
#include "test_faults_recovery.moc"
