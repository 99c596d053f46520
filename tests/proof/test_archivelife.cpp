// The archive's browser helper in the real program on X11: opening the
// archive tab starts it, and the web engine runs there, never in the
// program; it goes when the program ends, and when the program dies (with
// every process of the engine's).

#include "support/programprocess.h"
#include "support/x11kit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <signal.h>

using lumora::test::activeMainWindow;
using lumora::test::DemoSite;
using lumora::test::keysToWindow;
using lumora::test::ProgramProcess;
using lumora::test::scaledMs;

namespace {

QByteArray procFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gone, or a zombie no one has reaped yet: it runs no more.
bool running(qint64 pid)
{
    const QByteArray stat = procFile(pid, "stat");
    return !stat.isEmpty() && stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
}

QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QByteArray stat = procFile(entry.toLongLong(), "stat");
        if (stat.isEmpty())
            continue;
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toLongLong() == pid && fields.value(0) != "Z")
            children << entry.toLongLong();
    }
    return children;
}

QList<qint64> descendantsOf(qint64 pid)
{
    QList<qint64> all = childrenOf(pid);
    for (qsizetype i = 0; i < all.size(); ++i)
        all += childrenOf(all.at(i));
    return all;
}

} // namespace

class TestArchiveLife : public QObject
{
    Q_OBJECT

private slots:
    void helperGoesWithTheProgram_data();
    void helperGoesWithTheProgram();
};

void TestArchiveLife::helperGoesWithTheProgram_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("the program ends (Ctrl+Q)") << false;
    QTest::newRow("the program is killed") << true;
}

void TestArchiveLife::helperGoesWithTheProgram()
{
    QFETCH(bool, killed);
    DemoSite site;
    QVERIFY(site.isRunning());
    QTemporaryDir dir;
    QVERIFY(lumora::test::writeStore(dir));
    ProgramProcess program(site, dir);
    QVERIFY(program.process.waitForStarted(scaledMs(10000)));
    const qint64 pid = program.process.processId();
    const QString window = activeMainWindow(program.process);
    QVERIFY(!window.isEmpty());
    QVERIFY(childrenOf(pid).isEmpty());

    // The archive tab, after the three maps: its browser's helper starts,
    // and the engine's processes under it.
    keysToWindow(window,
        { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150"),
            QStringLiteral("ctrl+Tab"), QStringLiteral("ctrl+Tab"), QStringLiteral("ctrl+Tab") });
    qint64 helper = 0;
    QTRY_VERIFY_WITH_TIMEOUT((helper = childrenOf(pid).value(0)) != 0, scaledMs(20000));
    QCOMPARE(
        QFileInfo(QFile::decodeName(procFile(helper, "cmdline").split('\0').value(0))).fileName(),
        QStringLiteral("lumora-archive-browser"));
    QTRY_VERIFY_WITH_TIMEOUT(!childrenOf(helper).isEmpty(), scaledMs(30000));
    QTRY_VERIFY_WITH_TIMEOUT(
        procFile(helper, "maps").contains("libQt6WebEngineCore"), scaledMs(30000));
    QVERIFY(!procFile(pid, "maps").contains("libQt6WebEngine"));
    const QList<qint64> engine = descendantsOf(helper);
    QCOMPARE(childrenOf(pid), QList<qint64>({ helper }));

    if (killed) {
        QVERIFY(::kill(pid_t(pid), SIGKILL) == 0);
    } else {
        keysToWindow(window, { QStringLiteral("key"), QStringLiteral("ctrl+q") });
    }
    QVERIFY(program.process.waitForFinished(scaledMs(20000)));
    if (!killed)
        QCOMPARE(program.process.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!running(helper), scaledMs(15000));
    for (const qint64 process : engine)
        QTRY_VERIFY_WITH_TIMEOUT(!running(process), scaledMs(15000));
}

QTEST_MAIN(TestArchiveLife)

#include "test_archivelife.moc"
