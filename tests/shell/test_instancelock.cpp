#include "shell/instancelock.h"
#include "shell/lifecycle.h"
#include "support/timing.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using lumora::test::scaledMs;

using lumora::InstanceLock;

namespace {

// The test binary re-runs itself as another start of the program:
//   --hold <name>    take the lock, say "locked" or "busy", keep it until stdin closes
//   --race <name>    say "ready", wait for a line on stdin, then as --hold
//   --notify <name>  ask the holder to come forward; exit code 0 when it answered
int runChild(const char *mode, const QString &name)
{
    InstanceLock lock(name);
    if (std::strcmp(mode, "--notify") == 0)
        return lock.notifyRunningInstance() ? 0 : 1;

    char line[64];
    if (std::strcmp(mode, "--race") == 0) {
        std::printf("ready\n");
        std::fflush(stdout);
        if (!std::fgets(line, sizeof line, stdin))
            return 2;
    }
    const bool locked = lock.tryLock();
    std::printf(locked ? "locked\n" : "busy\n");
    std::fflush(stdout);
    if (!locked)
        return 1;
    while (std::fgets(line, sizeof line, stdin)) { }
    return 0;
}

bool isChildMode(const char *argument)
{
    for (const char *mode : { "--hold", "--race", "--notify" }) {
        if (std::strcmp(argument, mode) == 0)
            return true;
    }
    return false;
}

} // namespace

class TestInstanceLock : public QObject
{
    Q_OBJECT

private slots:
    void lockThatCannotBeMadeIsNoOtherCopy();
    void firstTakesItSecondFailsAndNotifies();
    void releasedOnDestruction();
    void notifyWithoutHolderFindsNobody();
    void notifyFromAnotherProcess();
    void staleLockOfKilledHolderDoesNotBlock();
    void racingStartsLeaveOneHolder();
    void endingHolderHandsTheLockOver();
    void exitAskedForEndsTheWait();

private:
    QString uniqueName(const char *tag) const;
    std::unique_ptr<QProcess> startChild(const char *mode, const QString &name) const;
    static QByteArray readLine(QProcess &process);
};

QString TestInstanceLock::uniqueName(const char *tag) const
{
    // Apart from a real running copy and from other runs of this test.
    return QStringLiteral("lumora-test-%1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QLatin1String(tag));
}

std::unique_ptr<QProcess> TestInstanceLock::startChild(const char *mode, const QString &name) const
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QCoreApplication::applicationFilePath(), { QLatin1String(mode), name });
    return process;
}

QByteArray TestInstanceLock::readLine(QProcess &process)
{
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(scaledMs(20000)))
            return {};
    }
    return process.readLine().trimmed();
}

void TestInstanceLock::lockThatCannotBeMadeIsNoOtherCopy()
{
    // Neither the runtime folder nor the temporary one can hold the lock
    // file (their paths run through a plain file, which even root cannot
    // write into): no other copy is known, so the start goes on without it.
    QTemporaryDir dir;
    const QString plainFile = dir.filePath(QStringLiteral("not-a-folder"));
    QFile file(plainFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray temp = qgetenv("TMPDIR");
    qputenv("XDG_RUNTIME_DIR", plainFile.toLocal8Bit());
    qputenv("TMPDIR", plainFile.toLocal8Bit());
    InstanceLock lock(uniqueName("unmakeable"));
    const InstanceLock::Claim claim = lock.claim();
    qputenv("XDG_RUNTIME_DIR", runtime);
    qputenv("TMPDIR", temp);

    QCOMPARE(claim, InstanceLock::Claim::Unavailable);
    QVERIFY(!lock.claimError().isEmpty());
    QVERIFY(!lock.isLocked());
    QVERIFY(lock.lockFilePath().startsWith(plainFile));

    // A lock another copy holds is still handed over to.
    InstanceLock first(uniqueName("held"));
    QCOMPARE(first.claim(), InstanceLock::Claim::Taken);
    InstanceLock second(uniqueName("held"));
    QCOMPARE(second.claim(), InstanceLock::Claim::HeldElsewhere);
}

void TestInstanceLock::firstTakesItSecondFailsAndNotifies()
{
    const QString name = uniqueName("pair");
    InstanceLock first(name);
    QSignalSpy activations(&first, &InstanceLock::activationRequested);
    QVERIFY(first.tryLock());
    QVERIFY(first.isLocked());
    QVERIFY(QFile::exists(first.lockFilePath()));

    InstanceLock second(name);
    QVERIFY(!second.tryLock());
    QVERIFY(!second.isLocked());
    QVERIFY(second.notifyRunningInstance());
    QTRY_COMPARE(activations.count(), 1);

    // Each later start is answered anew.
    QVERIFY(second.notifyRunningInstance());
    QTRY_COMPARE(activations.count(), 2);
}

void TestInstanceLock::releasedOnDestruction()
{
    const QString name = uniqueName("release");
    QString lockFilePath;
    {
        InstanceLock first(name);
        QVERIFY(first.tryLock());
        lockFilePath = first.lockFilePath();
    }
    QVERIFY(!QFile::exists(lockFilePath));
    InstanceLock next(name);
    QVERIFY(next.tryLock());
}

void TestInstanceLock::notifyWithoutHolderFindsNobody()
{
    InstanceLock lonely(uniqueName("lonely"));
    QVERIFY(!lonely.notifyRunningInstance(300));
}

void TestInstanceLock::notifyFromAnotherProcess()
{
    const QString name = uniqueName("cross");
    InstanceLock first(name);
    QSignalSpy activations(&first, &InstanceLock::activationRequested);
    QVERIFY(first.tryLock());

    auto second = startChild("--notify", name);
    // The holder answers from its event loop, which QTRY_ keeps running.
    QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, scaledMs(20000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(activations.count(), 1);
}

void TestInstanceLock::staleLockOfKilledHolderDoesNotBlock()
{
    const QString name = uniqueName("stale");
    auto holder = startChild("--hold", name);
    QCOMPARE(readLine(*holder), QByteArray("locked"));

    // A live holder keeps its lock however old the lock file is.
    InstanceLock whileAlive(name);
    QFile lockFile(whileAlive.lockFilePath());
    QVERIFY(lockFile.open(QIODevice::ReadWrite));
    QVERIFY(lockFile.setFileTime(
        QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
    lockFile.close();
    QVERIFY(!whileAlive.tryLock());

    holder->kill(); // SIGKILL: no clean-up of the lock file or the socket
    QVERIFY(holder->waitForFinished(scaledMs(20000)));
    QVERIFY(QFile::exists(whileAlive.lockFilePath()));
    QVERIFY(QFile::exists(whileAlive.socketPath()));

    InstanceLock next(name);
    QSignalSpy activations(&next, &InstanceLock::activationRequested);
    QVERIFY(next.tryLock());
    // The dead holder's socket was replaced by the new holder's.
    InstanceLock later(name);
    QVERIFY(!later.tryLock());
    QVERIFY(later.notifyRunningInstance());
    QTRY_COMPARE(activations.count(), 1);
}

void TestInstanceLock::racingStartsLeaveOneHolder()
{
    const QString name = uniqueName("race");
    constexpr int starts = 20;
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < starts; ++i)
        children.push_back(startChild("--race", name));
    // Let them all get ready first, so the lock attempts really overlap.
    for (auto &child : children)
        QCOMPARE(readLine(*child), QByteArray("ready"));
    for (auto &child : children)
        child->write("go\n");

    int holders = 0;
    int busy = 0;
    for (auto &child : children) {
        const QByteArray answer = readLine(*child);
        if (answer == "locked")
            ++holders;
        else if (answer == "busy")
            ++busy;
    }
    QCOMPARE(holders, 1);
    QCOMPARE(busy, starts - 1);

    InstanceLock latecomer(name);
    QVERIFY(!latecomer.tryLock());

    for (auto &child : children) {
        child->closeWriteChannel();
        QVERIFY(child->waitForFinished(scaledMs(20000)));
    }
    QVERIFY(latecomer.tryLock());
}

// A holder that is ending answers no more; the start that knocked takes the
// lock as soon as the holder has gone, within its wait.
void TestInstanceLock::endingHolderHandsTheLockOver()
{
    const QString name = uniqueName("ending");
    auto holder = std::make_unique<InstanceLock>(name);
    QSignalSpy activations(holder.get(), &InstanceLock::activationRequested);
    QVERIFY(holder->tryLock());
    holder->stopAnswering();
    QTimer::singleShot(500, [&holder] { holder.reset(); });

    InstanceLock next(name);
    QVERIFY(!next.tryLock());
    QElapsedTimer took;
    took.start();
    QVERIFY(!next.notifyRunningInstance(5000));
    QVERIFY(next.isLocked());
    QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(activations.count(), 0);
}

// A start waiting for a holder that does not answer (stopped) ends its wait
// at once when an exit is asked for (a signal, in the program).
void TestInstanceLock::exitAskedForEndsTheWait()
{
    const QString name = uniqueName("stopped");
    auto holder = startChild("--hold", name);
    QCOMPARE(readLine(*holder), QByteArray("locked"));
    QCOMPARE(::kill(pid_t(holder->processId()), SIGSTOP), 0);

    InstanceLock later(name);
    QVERIFY(!later.tryLock());
    lumora::Lifecycle life;
    QTimer::singleShot(300, &life, [&life] { life.requestExit(); });
    QElapsedTimer took;
    took.start();
    QVERIFY(!later.notifyRunningInstance(5000, &life));
    const qint64 elapsed = took.elapsed();
    ::kill(pid_t(holder->processId()), SIGCONT);
    holder->closeWriteChannel();
    QVERIFY(holder->waitForFinished(scaledMs(20000)));
    QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
    QVERIFY(!later.isLocked());
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && isChildMode(argv[1]))
        return runChild(argv[1], QString::fromLocal8Bit(argv[2]));
    TestInstanceLock test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_instancelock.moc"
