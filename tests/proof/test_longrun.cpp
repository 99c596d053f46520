// A shorter pass of the long run (bench/longrun has the full one): every
// scheduled refresh completes and memory does not climb with each refresh.
#include "longrun.h"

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
    qInfo("%d/%d refreshes in %lld ms; after warm-up / at the end: VmRSS %lld / %lld KiB, "
          "heap in use %lld / %lld KiB",
        result.completed, result.refreshes, result.elapsedMs, result.rssAfterWarmUpKiB,
        result.rssAtEndKiB, result.heapAfterWarmUpKiB, result.heapAtEndKiB);
    QVERIFY2(result.failure.isEmpty(),
        qPrintable(result.failure + QStringLiteral(": ") + result.errors.join(u'|')));
    QCOMPARE(result.completed, result.refreshes);
    QCOMPARE(result.mapRequests, 3 * result.refreshes); // every refresh fetched all three
    QVERIFY(result.rssAfterWarmUpKiB > 0 && result.heapAfterWarmUpKiB > 0);
    // Ninety refreshes after the warm-up. The heap stays within a few KiB:
    // anything kept at each refresh (a new icon in the pixmap cache is 2.5
    // KiB) shows there; a map a refresh (2 MiB decoded) in both figures.
    QVERIFY2(result.heapAtEndKiB - result.heapAfterWarmUpKiB < 128,
        qPrintable(QString::number(result.heapAtEndKiB - result.heapAfterWarmUpKiB)));
#if !defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer freed blocks wait in its quarantine, so the
    // resident size grows whatever the program keeps; the heap in use above
    // is what that build can show.
    QVERIFY2(result.rssAtEndKiB - result.rssAfterWarmUpKiB < 10 * 1024,
        qPrintable(QString::number(result.rssAtEndKiB - result.rssAfterWarmUpKiB)));
#endif
}

QTEST_MAIN(TestLongRun)
#include "test_longrun.moc"
