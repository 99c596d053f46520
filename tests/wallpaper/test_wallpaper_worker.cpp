#include "pictures/picturefiles.h"
#include "support/fakegsettings.h"
#include "support/timing.h"
#include "wallpaper/wallpaper_gnome.h"
#include "wallpaper/wallpaper_profile.h"
#include "wallpaper/wallpaper_session.h"
#include "wallpaper/wallpaper_worker.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>

using namespace lumora;
using namespace lumora::test;

namespace {

// A back end caught where no limit reaches (a library call that never looks
// at the time): it returns only when the test lets it. It tells whether it
// was destroyed while still inside its call.
struct StuckProbe
{
    std::atomic<bool> entered = false;
    std::atomic<bool> release = false;
    std::atomic<bool> returned = false;
    std::atomic<bool> destroyed = false;
    std::atomic<bool> destroyedWhileInside = false;
};
StuckProbe g_stuck;

class StuckSetter final : public WallpaperSetter
{
public:
    ~StuckSetter() override
    {
        g_stuck.destroyed = true;
        if (g_stuck.entered && !g_stuck.returned)
            g_stuck.destroyedWhileInside = true;
    }
    void setWallpaper(const QString &) override
    {
        g_stuck.entered = true;
        while (!g_stuck.release)
            QThread::msleep(5);
        g_stuck.returned = true;
    }
};

} // namespace

// The worker that keeps the desktop's tools off the window's thread, with the
// GNOME back end against a stand-in gsettings that can hang.
class TestWallpaperWorker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void changeReturnsWhileToolHangs();
    void changesRunInOrderNewestWins();
    void endWithHangingToolIsBounded();
    void endLeavesAStuckChangeItsState();

private:
    std::unique_ptr<WallpaperWorker> makeWorker(int exitBudgetMs = 3000);
    QString writeBitmap(const QByteArray &content);
    QStringList calls() const;
    bool waitForCalls(int count) const;
    QString key() const;
    void hang(bool on);

    QTemporaryDir m_home;
    QString m_tool;
};

void TestWallpaperWorker::initTestCase()
{
    QVERIFY(m_home.isValid());
    const QString bin = m_home.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(writeAll(bin + QStringLiteral("/gsettings"), kFakeGsettings));
    QVERIFY(QFile::setPermissions(bin + QStringLiteral("/gsettings"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
    m_tool = m_home.filePath(QStringLiteral("tool"));
    qputenv("FAKE_GSETTINGS_DIR", QFile::encodeName(m_tool));
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("state"))));
}

void TestWallpaperWorker::init()
{
    QDir(m_tool).removeRecursively();
    QDir(m_home.filePath(QStringLiteral("state"))).removeRecursively();
    QVERIFY(QDir().mkpath(m_tool));
    QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("maps"))));
}

void TestWallpaperWorker::cleanup()
{
    hang(false);
}

std::unique_ptr<WallpaperWorker> TestWallpaperWorker::makeWorker(int exitBudgetMs)
{
    return std::make_unique<WallpaperWorker>(
        [] { return createWallpaperSetter(WallpaperDesktop::Mate); }, recoverAfterCrash,
        restoreUserWallpaper, exitBudgetMs);
}

QString TestWallpaperWorker::writeBitmap(const QByteArray &content)
{
    const QString path = m_home.filePath(QStringLiteral("maps/tmp.bmp"));
    return writeAll(path, content) ? path : QString();
}

QStringList TestWallpaperWorker::calls() const
{
    QStringList lines = QString::fromUtf8(readAll(m_tool + QStringLiteral("/calls")))
                            .split(u'\n', Qt::SkipEmptyParts);
    return lines;
}

bool TestWallpaperWorker::waitForCalls(int count) const
{
    QDeadlineTimer deadline(20000);
    while (calls().size() < count && !deadline.hasExpired())
        QThread::msleep(10);
    return calls().size() >= count;
}

// MATE's one key holds a plain path.
QString TestWallpaperWorker::key() const
{
    return QString::fromUtf8(readAll(m_tool + QStringLiteral("/key-picture-filename")).trimmed());
}

void TestWallpaperWorker::hang(bool on)
{
    const QString file = m_tool + QStringLiteral("/hang");
    if (on)
        QVERIFY(writeAll(file, "1"));
    else
        QFile::remove(file);
}

// The caller is back while the tool still hangs; ending the program stops
// the hung tool (its process is gone) and drops the changes not yet begun.
void TestWallpaperWorker::changeReturnsWhileToolHangs()
{
    hang(true);
    auto worker = makeWorker();
    worker->setWallpaper(writeBitmap("heat map"));
    QVERIFY(waitForCalls(1));
    QVERIFY(!worker->waitUntilIdle(100));
    worker->setWallpaper(writeBitmap("cloud picture"));
    const qint64 hung = calls().first().section(u' ', 0, 0).toLongLong();
    QVERIFY(hung > 0 && ::kill(pid_t(hung), 0) == 0);

    worker->finish();
    QCOMPARE(::kill(pid_t(hung), 0), -1);
    // Only the one "get" that hung: nothing was set, nothing more asked.
    QCOMPARE(calls().size(), 1);
    QVERIFY(calls().first().endsWith(QLatin1String("get org.mate.background picture-filename")));
    QVERIFY(key().isEmpty());
}

// Start: the wallpaper a crashed run left comes back first. Changes queued
// behind a slow one: only the newest runs, after it.
void TestWallpaperWorker::changesRunInOrderNewestWins()
{
    // A crashed run: our map shows, the user's photo is remembered.
    const QString a = m_home.filePath(QStringLiteral("maps/wallpaper-a.bmp"));
    const QString b = m_home.filePath(QStringLiteral("maps/wallpaper-b.bmp"));
    saveRememberedWallpaper(wallpaperStateFile(wallpaperStateDir(), QStringLiteral("mate")),
        { QJsonObject {
              { QStringLiteral("picture-filename"), QStringLiteral("'/home/user/photo.jpg'") } },
            { a, b }, a });
    QVERIFY(writeAll(m_tool + QStringLiteral("/key-picture-filename"), ("'" + a + "'\n").toUtf8()));

    hang(true);
    auto worker = makeWorker();
    worker->setWallpaper(writeBitmap("heat map"));
    QVERIFY(waitForCalls(1));
    worker->setWallpaper(writeBitmap("cloud picture"));
    worker->setWallpaper(writeBitmap("wind map"));
    hang(false);
    QVERIFY(worker->waitUntilIdle(20000));

    const QStringList log = calls();
    QStringList verbs;
    for (const QString &line : log)
        verbs << line.section(u' ', 1, 1);
    // recovery: get, set (the photo); one change: get, set (ours)
    QCOMPARE(verbs, (QStringList { "get", "set", "get", "set" }));
    QVERIFY(log.at(1).endsWith(QLatin1String("'/home/user/photo.jpg'")));
    QCOMPARE(key(), QStringLiteral("'") + a + QStringLiteral("'"));
    QCOMPARE(readAll(a), QByteArray("wind map"));

    worker->finish();
    QCOMPARE(key(), QStringLiteral("'/home/user/photo.jpg'"));
}

// A desktop that hangs at the end: the program still ends within its budget,
// and the memory stays for the next start, which gives the wallpaper back.
void TestWallpaperWorker::endWithHangingToolIsBounded()
{
    auto worker = makeWorker(300);
    worker->setWallpaper(writeBitmap("heat map"));
    QVERIFY(worker->waitUntilIdle(20000));
    QVERIFY(key().endsWith(QLatin1String("wallpaper-a.bmp'")));
    const QString memory = wallpaperStateFile(wallpaperStateDir(), QStringLiteral("mate"));
    QVERIFY(QFile::exists(memory));

    hang(true);
    worker->finish();
    QVERIFY(QFile::exists(memory));
    QVERIFY(key().endsWith(QLatin1String("wallpaper-a.bmp'")));

    hang(false);
    recoverAfterCrash();
    QCOMPARE(key(), QStringLiteral("'file:///home/user/own.png'"));
    QVERIFY(!QFile::exists(memory));
}

// A change stuck past the budget: the end waits no longer than the budget
// (and its short grace), and the stuck change keeps what it uses until it
// returns; then the thread ends on its own.
void TestWallpaperWorker::endLeavesAStuckChangeItsState()
{
    constexpr int budget = 1000;
    std::atomic<int> givenBack = 0;
    auto worker = std::make_unique<WallpaperWorker>([] { return std::make_unique<StuckSetter>(); },
        [] {}, [&givenBack] { ++givenBack; }, budget);
    worker->setWallpaper(writeBitmap("heat map"));
    QTRY_VERIFY_WITH_TIMEOUT(g_stuck.entered, scaledMs(10000));

    QElapsedTimer took;
    took.start();
    worker.reset();
    const qint64 elapsed = took.elapsed();
    QVERIFY2(elapsed < budget + WallpaperWorker::kExitGraceMs + 300,
        qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
    QVERIFY(!g_stuck.destroyed);

    g_stuck.release = true;
    QTRY_VERIFY_WITH_TIMEOUT(g_stuck.destroyed, scaledMs(10000));
    QVERIFY(!g_stuck.destroyedWhileInside);
    // The giving back still ran, late: its tools then give up at once.
    QTRY_COMPARE_WITH_TIMEOUT(givenBack.load(), 1, scaledMs(10000));
}

QTEST_GUILESS_MAIN(TestWallpaperWorker)
#include "test_wallpaper_worker.moc"
