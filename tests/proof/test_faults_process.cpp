// The real program against a site that misbehaves in the middle of a refresh:
// whatever the site does, the window stays on the screen, its event loop runs
// (a close request ends the program within a second) and the program ends cleanly.
#include "support/programprocess.h"
#include "support/timing.h"

#include <QtTest>

using namespace lumora::test;

class TestFaultsProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void closeDuringFault_data();
    void closeDuringFault();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

int seen(const DemoSite &site, const QByteArray &prefix)
{
    int count = 0;
    for (const auto &request : site.requests())
        count += request.target.startsWith(prefix) ? 1 : 0;
    return count;
}

} // namespace

void TestFaultsProcess::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(writeStore(*m_dir));
}

void TestFaultsProcess::closeDuringFault_data()
{
    QTest::addColumn<QStringList>("siteArguments"); // the fault from the start
    QTest::addColumn<QByteArray>("trigger"); // the request that meets the fault
    QTest::addColumn<QByteArray>("control"); // a fault switched on once it arrived
    // A bad answer has taken hold once the program asks for the next map (a
    // map that fails keeps its picture and the refresh goes on); a stalled or
    // trickling answer, or a refusing site, holds from the trigger on.
    QTest::addColumn<bool>("nextMap");

    const QStringList none;
    auto onMaps = [](const char *mode) {
        return QStringList { QStringLiteral("--fault"),
            QString::fromLatin1(mode) + QStringLiteral("@/kep.php") };
    };
    QTest::newRow("stall mid-body")
        << onMaps("stall-body") << QByteArray("/kep.php") << QByteArray() << false;
    QTest::newRow("reset") << onMaps("reset") << QByteArray("/kep.php") << QByteArray() << true;
    // Ten pieces two seconds apart: the transfer is still running at the close.
    QTest::newRow("trickle") << onMaps("trickle=2000") << QByteArray("/kep.php") << QByteArray()
                             << false;
    QTest::newRow("megabyte header")
        << onMaps("huge-header") << QByteArray("/kep.php") << QByteArray() << true;
    QTest::newRow("junk body") << onMaps("not-jpeg") << QByteArray("/kep.php") << QByteArray()
                               << true;
    QTest::newRow("truncated jpeg")
        << onMaps("truncated-jpeg") << QByteArray("/kep.php") << QByteArray() << true;
    QTest::newRow("close early") << onMaps("close-early") << QByteArray("/kep.php") << QByteArray()
                                 << true;
    // No average: the readings are skipped and the maps follow.
    QTest::newRow("average not a number")
        << QStringList { QStringLiteral("--fault"), QStringLiteral("not-integer@/atlag.php") }
        << QByteArray("/kep.php") << QByteArray() << false;
    QTest::newRow("readings not integers")
        << QStringList { QStringLiteral("--fault"), QStringLiteral("not-integer@/getdata.php") }
        << QByteArray("/getdata.php?mod=hom") << QByteArray() << false;
    // The first reading of the refresh has arrived; everything after it is refused.
    QTest::newRow("refused mid-refresh")
        << none << QByteArray("/getdata.php") << QByteArray("fault=refuse") << false;
}

void TestFaultsProcess::closeDuringFault()
{
    QFETCH(QStringList, siteArguments);
    QFETCH(QByteArray, trigger);
    QFETCH(QByteArray, control);
    QFETCH(bool, nextMap);

    DemoSite site(siteArguments);
    QVERIFY(site.isRunning());
    ProgramProcess program(site, *m_dir);
    QTRY_VERIFY_WITH_TIMEOUT(seen(site, trigger) > 0, scaledMs(15000));
    if (!control.isEmpty())
        QVERIFY(site.control(control));
    if (nextMap)
        QTRY_VERIFY_WITH_TIMEOUT(seen(site, "/kep.php") >= 2, scaledMs(15000));
    QCOMPARE(program.process.state(), QProcess::Running);
    QCOMPARE(programWindows(program.process, false).size(), 1);

    // From the close request to the exit: about 80 ms, 100 under the sanitizers.
    const qint64 ms = closeAndTime(program.process, scaledMs(5000));
    qInfo("closed in %lld ms", ms);
    QVERIFY2(ms >= 0 && ms < scaledMs(1000), qPrintable(QStringLiteral("%1 ms").arg(ms)));
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestFaultsProcess)
#include "test_faults_process.moc"
