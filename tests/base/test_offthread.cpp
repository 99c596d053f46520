// Work handed to another thread while the caller's events go on.
#include "base/failure.h"
#include "base/offthread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

#include <unistd.h>

using namespace lumora;

class OffThreadTest : public QObject
{
    Q_OBJECT

private slots:
    void returnsTheResultFromAnotherThread()
    {
        QThread *worker = nullptr;
        const int result = runOffThread<int>([&] {
            worker = QThread::currentThread();
            return 6 * 7;
        });
        QCOMPARE(result, 42);
        QVERIFY(worker != nullptr);
        QVERIFY(worker != QThread::currentThread());
    }

    // One long-lived worker runs every step: no thread is started per step
    // (each start waited for the scheduler), and a step after a failure
    // runs there too.
    void everyStepRunsOnTheSameWorker_data()
    {
        QTest::addColumn<bool>("firstFails");
        QTest::newRow("after a step") << false;
        QTest::newRow("after a failed step") << true;
    }
    void everyStepRunsOnTheSameWorker()
    {
        QFETCH(bool, firstFails);
        // The kernel's thread ids: a library's thread handle may be reused
        // by the next thread started.
        pid_t first = 0;
        try {
            runOffThread([&] {
                first = gettid();
                if (firstFails)
                    throw Failure(QStringLiteral("broken map"));
            });
        } catch (const Failure &) {
        }
        const pid_t second = runOffThread<pid_t>([] { return gettid(); });
        QVERIFY(first != 0);
        QVERIFY(first != gettid());
        QCOMPARE(second, first);
    }

    // Work handed over without waiting runs in order before what comes
    // next, and what it posts back has been handled once the wait ends.
    void waitingForTheWorkHandedOver()
    {
        QList<int> order;
        QObject receiver;
        for (int piece = 1; piece <= 3; ++piece) {
            handOffThread([&order, &receiver, piece] {
                QThread::msleep(piece == 1 ? 100 : 1);
                QMetaObject::invokeMethod(
                    &receiver, [&order, piece] { order << piece; }, Qt::QueuedConnection);
            });
        }
        QVERIFY(order.isEmpty());
        waitForWorker();
        QCOMPARE(order, (QList<int> { 1, 2, 3 }));
    }

    void failureReachesTheCaller()
    {
        try {
            runOffThread([] { throw Failure(QStringLiteral("broken map")); });
            QFAIL("no failure");
        } catch (const Failure &failure) {
            QCOMPARE(failure.message(), QStringLiteral("broken map"));
        }
    }

    // The caller's timers fire while the work runs: the window would paint.
    void eventsAreHandledDuringTheWait()
    {
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(1);
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start();
        std::atomic<int> seenByWork = -1;
        runOffThread([&] {
            QThread::msleep(150);
            seenByWork = 1;
        });
        QCOMPARE(seenByWork.load(), 1);
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    }

    // A handler run during the wait waits for work of its own: both finish,
    // the inner first, and each caller gets its own result.
    void nestedWaitsEachGetTheirResult()
    {
        int inner = 0;
        QTimer::singleShot(10, this, [&] { inner = runOffThread<int>([] { return 2; }); });
        const int outer = runOffThread<int>([] {
            QThread::msleep(200);
            return 1;
        });
        QCOMPARE(outer, 1);
        QCOMPARE(inner, 2);
    }

    // Quitting ends every event loop; the wait still lasts until the work is
    // done, so nothing it uses is gone under it.
    void quittingDuringTheWaitStillWaitsForTheWork()
    {
        std::atomic<bool> done = false;
        QTimer::singleShot(20, qApp, [] { QCoreApplication::quit(); });
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(0, this, [&] {
            runOffThread([&] {
                QThread::msleep(200);
                done = true;
            });
            QVERIFY(done.load());
        });
        QCoreApplication::exec();
        QVERIFY(done.load());
        QVERIFY(clock.elapsed() >= 150);
    }
};

QTEST_GUILESS_MAIN(OffThreadTest)
#include "test_offthread.moc"
