// The program as a user starts it: one instance, and a prompt end on a close
// request even while a transfer stalls.
#include "formharness.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

using namespace lumora::test;

namespace {

const QString kTitle = QStringLiteral("Lumora Vavuduprogram 1.31");

QStringList run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Windows of one program process on the display, visible ones only when
// asked. Other tests show windows of the same title at the same time, so the
// search goes by process.
QStringList windows(const QProcess &process, bool onlyVisible)
{
    QStringList arguments{QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"),
                          QString::number(process.processId())};
    if (onlyVisible)
        arguments << QStringLiteral("--onlyvisible");
    arguments << QStringLiteral("--name") << QStringLiteral("^") + kTitle + QStringLiteral("$");
    return run(QStringLiteral("xdotool"), arguments);
}

// A close request, as the window manager's close box sends it.
void requestClose(const QProcess &process)
{
    for (const QString &id : windows(process, false))
        run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), id});
}

class Program
{
public:
    Program(const DemoSite &site, const QTemporaryDir &dir, const QStringList &arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMORA_BASE_URL"), QString::fromLatin1(site.localhostUrl()));
        env.insert(QStringLiteral("LUMORA_SERVER_ADDRESS"), QString::fromLatin1(site.serverAddress()));
        env.insert(QStringLiteral("LUMORA_STORE"), dir.filePath(QStringLiteral("Lumora.reg")));
        // A runtime folder of our own: the instance lock lives there.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(binDir() + QStringLiteral("/lumora"), arguments);
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QProcess process;
};

} // namespace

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
    Program first(site, *m_dir, {QStringLiteral("/m")});
    QTRY_VERIFY_WITH_TIMEOUT(!windows(first.process, false).isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(windows(first.process, true).isEmpty(), 30000);

    Program second(site, *m_dir);
    QVERIFY(second.process.waitForFinished(10000));
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process.exitCode(), 0);
    // The first window is back on the screen; only one program runs.
    QTRY_COMPARE_WITH_TIMEOUT(windows(first.process, true).size(), 1, 20000);
    QCOMPARE(first.process.state(), QProcess::Running);

    requestClose(first.process);
    QVERIFY(first.process.waitForFinished(5000));
    QCOMPARE(first.process.exitCode(), 0);
}

void TestProcess::closeDuringAStalledTransfer()
{
    // The maps stall in the middle of their bodies: the first refresh waits.
    DemoSite site({QStringLiteral("--fault"), QStringLiteral("stall-body@/kep.php")});
    Program program(site, *m_dir);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const auto &request : site.requests())
                if (request.target.startsWith("/kep.php"))
                    return true;
            return false;
        }(),
        15000);
    QTRY_VERIFY_WITH_TIMEOUT(!windows(program.process, true).isEmpty(), 30000);
    QCOMPARE(program.process.state(), QProcess::Running);

    QElapsedTimer clock;
    clock.start();
    requestClose(program.process);
    QVERIFY(program.process.waitForFinished(5000));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
}

void TestProcess::terminationSignalEndsCleanly()
{
    // The session's end arrives as SIGTERM, also while a transfer stalls.
    DemoSite site({QStringLiteral("--fault"), QStringLiteral("stall-body@/kep.php")});
    Program program(site, *m_dir);
    QTRY_VERIFY_WITH_TIMEOUT(!windows(program.process, true).isEmpty(), 30000);
    QElapsedTimer clock;
    clock.start();
    program.process.terminate();
    QVERIFY(program.process.waitForFinished(5000));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestProcess)
#include "test_process.moc"
