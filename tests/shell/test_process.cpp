// The program as a user starts it: one instance, and a prompt end on a close
// request even while a transfer stalls.
#include "formharness.h"
#include "support/programprocess.h"
#include "support/timing.h"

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
    ProgramProcess first(site, *m_dir, {QStringLiteral("/m")});
    QTRY_VERIFY_WITH_TIMEOUT(!programWindows(first.process, false).isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(programWindows(first.process, true).isEmpty(), 30000);

    ProgramProcess second(site, *m_dir);
    QVERIFY(second.process.waitForFinished(10000));
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process.exitCode(), 0);
    // The first window is back on the screen; only one program runs.
    QTRY_COMPARE_WITH_TIMEOUT(programWindows(first.process, true).size(), 1, 20000);
    QCOMPARE(first.process.state(), QProcess::Running);

    QVERIFY(requestClose(first.process));
    QVERIFY(first.process.waitForFinished(scaledMs(5000)));
    QCOMPARE(first.process.exitCode(), 0);
}

void TestProcess::closeDuringAStalledTransfer()
{
    // The maps stall in the middle of their bodies: the first refresh waits.
    DemoSite site({QStringLiteral("--fault"), QStringLiteral("stall-body@/kep.php")});
    ProgramProcess program(site, *m_dir);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const auto &request : site.requests())
                if (request.target.startsWith("/kep.php"))
                    return true;
            return false;
        }(),
        15000);
    QTRY_VERIFY_WITH_TIMEOUT(!programWindows(program.process, true).isEmpty(), 30000);
    QCOMPARE(program.process.state(), QProcess::Running);

    const qint64 ms = closeAndTime(program.process, scaledMs(5000));
    QVERIFY2(ms >= 0 && ms < scaledMs(2000), qPrintable(QStringLiteral("%1 ms").arg(ms)));
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
}

void TestProcess::terminationSignalEndsCleanly()
{
    // The session's end arrives as SIGTERM, also while a transfer stalls.
    DemoSite site({QStringLiteral("--fault"), QStringLiteral("stall-body@/kep.php")});
    ProgramProcess program(site, *m_dir);
    QTRY_VERIFY_WITH_TIMEOUT(!programWindows(program.process, true).isEmpty(), 30000);
    QElapsedTimer clock;
    clock.start();
    program.process.terminate();
    QVERIFY(program.process.waitForFinished(scaledMs(5000)));
    QVERIFY2(clock.elapsed() < scaledMs(2000), qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestProcess)
#include "test_process.moc"
