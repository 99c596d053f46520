// A shorter pass of the long run (bench/longrun has the full one): every
// scheduled refresh completes and memory does not climb with each refresh.
#include "../../bench/longrun/longrun.h"

#include <QtTest>

using namespace lumora::test;

class TestLongRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scheduledRefreshesComplete();
};

void TestLongRun::scheduledRefreshesComplete()
{
    const LongRunResult result = runLongRun(120, 30);
    qInfo("%d/%d refreshes in %lld ms; VmRSS %lld KiB after warm-up, %lld KiB at the end",
        result.completed, result.refreshes, result.elapsedMs, result.rssAfterWarmUpKiB,
        result.rssAtEndKiB);
    QVERIFY2(result.failure.isEmpty(),
        qPrintable(result.failure + QStringLiteral(": ") + result.errors.join(u'|')));
    QCOMPARE(result.completed, result.refreshes);
    QVERIFY(result.rssAfterWarmUpKiB > 0);
    // Ninety refreshes after the warm-up; a leak of a map a refresh (2 MiB
    // decoded) would show many times over.
    QVERIFY2(result.rssAtEndKiB - result.rssAfterWarmUpKiB < 10 * 1024,
        qPrintable(QString::number(result.rssAtEndKiB - result.rssAfterWarmUpKiB)));
}

QTEST_MAIN(TestLongRun)
#include "test_longrun.moc"
