// Twenty starts at the same moment (a double click gone wild, an autostart
// racing the user): one program runs, the others hand over and end with 0.
#include "support/programprocess.h"
#include "support/timing.h"

#include <QtTest>

#include <memory>
#include <vector>

using namespace lumora::test;

class TestManyStarts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void twentyStartsOneProgram();
};

void TestManyStarts::twentyStartsOneProgram()
{
    QTemporaryDir dir;
    QVERIFY(writeStore(dir));
    // Slow answers keep the first program in its start-up (the version
    // check) while the others knock.
    DemoSite site({ QStringLiteral("--delay"), QStringLiteral("500") });

    constexpr int kStarts = 20;
    std::vector<std::unique_ptr<ProgramProcess>> programs;
    for (int i = 0; i < kStarts; ++i)
        programs.push_back(std::make_unique<ProgramProcess>(site, dir));
    for (auto &program : programs)
        QVERIFY(program->process.waitForStarted(scaledMs(10000)));

    // All but one end by themselves, each with exit code 0.
    int running = kStarts;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            running = 0;
            for (auto &program : programs)
                running += program->process.state() != QProcess::NotRunning;
            return running <= 1;
        }(),
        30000);
    QCOMPARE(running, 1);
    ProgramProcess *survivor = nullptr;
    for (auto &program : programs) {
        if (program->process.state() != QProcess::NotRunning) {
            survivor = program.get();
            continue;
        }
        QCOMPARE(program->process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->process.exitCode(), 0);
    }
    QVERIFY(survivor);
    QTRY_COMPARE_WITH_TIMEOUT(programWindows(survivor->process, false).size(), 1, scaledMs(10000));
    // One more start once the window is up: the program answers its knock
    // after the knocks before it, so whatever they would wrongly bring (a
    // window each) has come when this start ends.
    ProgramProcess last(site, dir);
    QVERIFY(last.process.waitForFinished(scaledMs(10000)));
    QCOMPARE(last.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(last.process.exitCode(), 0);
    QCOMPARE(programWindows(survivor->process, false).size(), 1);
    QCOMPARE(programWindows(survivor->process, true).size(), 1);

    QVERIFY(requestClose(survivor->process));
    QVERIFY(survivor->process.waitForFinished(scaledMs(5000)));
    QCOMPARE(survivor->process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(survivor->process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestManyStarts)
#include "test_manystarts.moc"
