// The real program against hostile input from its own world: a settings
// file kept as a symbolic link, a site that drips a map a byte at a time,
// and a map far larger than the site's. What the user sees in each row:
//
//   symlinked settings, saved twice  "Alkalmaz" writes the link's target; the
//                                    link stays a link
//   a map dripping a byte per 15 s   that map fails after two minutes, the
//                                    refresh goes on to the next map, the
//                                    gate reopens and the next refresh works
//   a 6000 x 6000 JPEG as the map    the last good map stays on the tab and
//                                    the program stays far below 200 MiB
//
// The archive tab's links to other sites are in test_archiveview (the tab
// alone, against two demo sites).
#include "locations/citylist.h"
#include "support/programprocess.h"
#include "support/timing.h"
#include "support/x11kit.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumora::test;

namespace {

enum class Hostile { SymlinkedSettings, DrippingMap, OversizedJpeg };

// The whole-transfer bound of the program's HTTP client: two minutes, or
// shorter when this test runs with LUMORA_TRANSFER_LIMIT_MS (which the
// program then reads too).
int transferLimitMs()
{
    bool ok = false;
    const int limit = qEnvironmentVariableIntValue("LUMORA_TRANSFER_LIMIT_MS", &ok);
    return ok && limit > 0 && limit < 120000 ? limit : 120000;
}

int mapRequests(const DemoSite &site)
{
    int maps = 0;
    for (const auto &request : site.requests())
        maps += request.target.startsWith("/kep.php") ? 1 : 0;
    return maps;
}

[[maybe_unused]] QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Peak resident memory of a process (VmHWM), in KiB; -1 when unknown.
[[maybe_unused]] qint64 peakResidentKiB(qint64 pid)
{
    const QByteArray status = readAll(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The middle of the window, where the first tab shows its map.
[[maybe_unused]] QImage mapArea(const QString &window)
{
    const QPixmap grab = QGuiApplication::primaryScreen()->grabWindow(window.toULongLong());
    const QRect middle(grab.width() / 2 - 100, grab.height() / 2 - 50, 200, 200);
    return grab.toImage().copy(middle).convertToFormat(QImage::Format_RGB32);
}

} // namespace

Q_DECLARE_METATYPE(Hostile)

class TestHostileInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
#ifdef LUMORA_REAL_TRANSFER_BOUND
    void realTransferBound();
#else
    void hostile_data();
    void hostile();
#endif

private:
    void symlinkedSettings();
    void drippingMap();
    void oversizedJpeg();

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHostileInput::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    for (const char *tool : {"xdotool"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(), tool);
}

#ifdef LUMORA_REAL_TRANSFER_BOUND
// The dripping map against the real two-minute bound, with no keys, so it
// runs beside other tests: the refresh moves on to the next map within two
// minutes and fetches the rest.
void TestHostileInput::realTransferBound()
{
    QVERIFY2(transferLimitMs() == 120000, "LUMORA_TRANSFER_LIMIT_MS must not be set here");
    DemoSite site({QStringLiteral("--fault"), QStringLiteral("drip=15000@/kep.php?kep=hoterkep")});
    QVERIFY(site.isRunning());
    QVERIFY(writeStore(*m_dir));
    ProgramProcess program(site, *m_dir);
    QTRY_VERIFY_WITH_TIMEOUT(mapRequests(site) == 1, scaledMs(30000));
    QElapsedTimer sinceDrip;
    sinceDrip.start();
    QTRY_VERIFY_WITH_TIMEOUT(mapRequests(site) >= 2, 120000 + scaledMs(15000));
    const qint64 held = sinceDrip.elapsed();
    qInfo("the dripping map held the refresh for %lld ms", held);
    QVERIFY2(held > 110000, qPrintable(QString::number(held)));
    QTRY_VERIFY_WITH_TIMEOUT(mapRequests(site) == 3, scaledMs(15000));
    QCOMPARE(programWindows(program.process, false).size(), 1);
    QVERIFY(closeAndTime(program.process, scaledMs(5000)) >= 0);
    QCOMPARE(program.process.exitCode(), 0);
}
#else
void TestHostileInput::hostile_data()
{
    QTest::addColumn<Hostile>("kind");
    QTest::newRow("symlinked settings, saved twice") << Hostile::SymlinkedSettings;
    QTest::newRow("a map dripping a byte per 15 s") << Hostile::DrippingMap;
    QTest::newRow("a 6000 x 6000 JPEG as the map") << Hostile::OversizedJpeg;
}

void TestHostileInput::hostile()
{
    QFETCH(Hostile, kind);
    switch (kind) {
    case Hostile::SymlinkedSettings:
        return symlinkedSettings();
    case Hostile::DrippingMap:
        return drippingMap();
    case Hostile::OversizedJpeg:
        return oversizedJpeg();
    }
}

// The settings file is a relative link into a dotfile manager's folder; the
// user applies new coordinates in two runs of the program.
void TestHostileInput::symlinkedSettings()
{
    const QString link = m_dir->filePath(QStringLiteral("Lumora.reg"));
    const QString target = m_dir->filePath(QStringLiteral("dots/Lumora.reg"));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("dots")));
    // "Egyéb..." (after the cities), so the coordinates are the user's own.
    const int other = int(lumora::LoadCityList(binDir() + QStringLiteral("/varosok.ini")).names.size());
    QVERIFY(other > 0);
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(storeContent(other, 0, 0, false, false, 46.0, 20.0));
    }
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QCOMPARE(::symlink("dots/Lumora.reg", QFile::encodeName(link).constData()), 0);

    DemoSite site;
    QVERIFY(site.isRunning());
    const struct { const char *longitude, *latitude; double lon, lat; } saves[] = {
        {"19.0402", "47.4979", 19.0402, 47.4979}, // Budapest
        {"20.1414", "46.253", 20.1414, 46.253}, // Szeged
    };
    for (const auto &save : saves) {
        site.clearLog();
        ProgramProcess program(site, *m_dir, {}, QByteArray("C.UTF-8"));
        QTRY_VERIFY_WITH_TIMEOUT(mapRequests(site) >= 3, scaledMs(30000));
        const QString window = activeMainWindow(program.process);
        QVERIFY(!window.isEmpty());
        // The settings tab (backwards past the last tab, so the archive's
        // browser is never made), the longitude, the latitude, "Alkalmaz".
        keysToWindow(window,
            { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"),
                QStringLiteral("150"), QStringLiteral("ctrl+Prior"), QStringLiteral("ctrl+Prior"),
                QStringLiteral("Tab"), QStringLiteral("Tab") });
        keysToWindow(window,
            { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"),
                QLatin1String(save.longitude) });
        keysToWindow(window, { QStringLiteral("key"), QStringLiteral("Tab") });
        keysToWindow(window,
            { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"),
                QLatin1String(save.latitude) });
        keysToWindow(window,
            { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+a") });
        const QByteArray longitude = "\"Hossz\"=" + storeReal(save.lon) + "\r\n";
        const QByteArray latitude = "\"Szel\"=" + storeReal(save.lat) + "\r\n";
        QTRY_VERIFY_WITH_TIMEOUT(
            readAll(target).contains(longitude) && readAll(target).contains(latitude),
            scaledMs(10000));
        QVERIFY2(QFileInfo(link).isSymLink(), "the settings file is no longer a link");
        QCOMPARE(QFileInfo(link).symLinkTarget(), target);
        QVERIFY(!QFileInfo(target).isSymLink());
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0640));
        requestClose(program.process);
        QVERIFY(program.process.waitForFinished(scaledMs(5000)));
        QCOMPARE(program.process.exitCode(), 0);
    }
    // Nothing else was left beside the link or the target.
    QCOMPARE(QDir(m_dir->filePath(QStringLiteral("dots")))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Lumora.reg")});
}

// The temperature map drips one byte every 15 s, inside the 20 s pause
// limit, for ever. The whole-transfer bound ends it; the refresh fetches the
// other two maps; once the gate has reopened (20 s) and the site is healthy,
// the refresh button brings all three maps.
void TestHostileInput::drippingMap()
{
    DemoSite site({QStringLiteral("--fault"), QStringLiteral("drip=15000@/kep.php?kep=hoterkep")});
    QVERIFY(site.isRunning());
    QVERIFY(writeStore(*m_dir));
    ProgramProcess program(site, *m_dir);
    QElapsedTimer sinceDrip;
    QTRY_VERIFY_WITH_TIMEOUT(mapRequests(site) == 1, scaledMs(30000));
    sinceDrip.start();
    const int limit = transferLimitMs();
    QTRY_VERIFY_WITH_TIMEOUT(mapRequests(site) >= 2, limit + scaledMs(15000));
    const qint64 held = sinceDrip.elapsed();
    qInfo("the dripping map held the refresh for %lld ms (bound %d ms)", held, limit);
    // Not the pause limit (20 s) but the whole bound.
    QVERIFY2(held > limit - 10000, qPrintable(QString::number(held)));
    QTRY_VERIFY_WITH_TIMEOUT(mapRequests(site) == 3, scaledMs(15000));

    QVERIFY(site.control("fault=none"));
    const QString window = activeMainWindow(program.process);
    QVERIFY(!window.isEmpty());
    // The gate opens 20 s after the refresh ended.
    QTest::qWait(21000 + scaledMs(1000));
    site.clearLog();
    keysToWindow(window, { QStringLiteral("key"), QStringLiteral("F5") });
    QTRY_VERIFY_WITH_TIMEOUT(mapRequests(site) == 3, scaledMs(15000));
    // No box: the one window is the main window.
    QCOMPARE(programWindows(program.process, true).size(), 1);
    QCOMPARE(closeAndTime(program.process, scaledMs(5000)) >= 0, true);
    QCOMPARE(program.process.exitCode(), 0);
}

// A good refresh first; then the temperature map comes as a 6000 x 6000
// JPEG. The tab keeps the good map and the program's peak resident memory
// stays below 200 MiB.
void TestHostileInput::oversizedJpeg()
{
    DemoSite site;
    QVERIFY(site.isRunning());
    QVERIFY(writeStore(*m_dir));
    ProgramProcess program(site, *m_dir);
    QTRY_VERIFY_WITH_TIMEOUT(mapRequests(site) == 3, scaledMs(30000));
    const QString window = activeMainWindow(program.process);
    QVERIFY(!window.isEmpty());
    QTest::qWait(scaledMs(2000)); // decoded and painted
    const QImage good = mapArea(window);
    QVERIFY(!good.isNull());

    QVERIFY(site.control("fault=huge-jpeg&path=/kep.php%3Fkep%3Dhoterkep"));
    QTest::qWait(21000 + scaledMs(1000));
    site.clearLog();
    keysToWindow(window, { QStringLiteral("key"), QStringLiteral("F5") });
    QTRY_VERIFY_WITH_TIMEOUT(mapRequests(site) == 3, scaledMs(30000));
    QTest::qWait(scaledMs(3000)); // any decoding and painting done
    const qint64 peak = peakResidentKiB(program.process.processId());
    qInfo("peak resident memory (VmHWM): %lld KiB", peak);
    QVERIFY(peak > 0);
    QVERIFY2(peak < 200 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(peak)));
    QVERIFY2(mapArea(window) == good, "the tab no longer shows the last good map");
    QCOMPARE(programWindows(program.process, true).size(), 1);
    QCOMPARE(closeAndTime(program.process, scaledMs(5000)) >= 0, true);
    QCOMPARE(program.process.exitCode(), 0);
}

#endif

QTEST_MAIN(TestHostileInput)
#include "test_hostile_input.moc"
