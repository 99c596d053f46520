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
//   a good map padded with 200 MiB   the download fails at 8 MiB, the map
//                                    file holds at most 8 MiB, the tab keeps
//                                    the last good map; peak memory printed
//   16 MiB of control characters     the tray menu's item (read over D-Bus)
//   as the national average          is 160 characters with no control
//                                    character (each run of them a blank),
//                                    cut at a word and ending in "…"; peak
//                                    memory printed
//   a link and a named pipe at two   both are replaced by the maps; the
//   maps' names                      link's target is untouched
//   the program's folder writable    the maps go to the user's data folder,
//   by others, or another account's  none beside the program
//
// And a named pipe with no writer at the name of a file the program reads
// (namedPipeAtAKeptFile): the city list, its order cache, the settings file
// and the wallpaper's memory. The start never waits on it: the window shows,
// the refresh fetches the maps (the settings file's row shows the load's
// failure in its box instead), and the wallpaper is set.
//
// The archive tab's links to other sites are in test_archiveview (the tab
// alone, against two demo sites).
#include "locations/citylist.h"
#include "support/desktopsession.h"
#include "support/environmentoverlay.h"
#include "support/fakegsettings.h"
#include "support/filebytes.h"
#include "support/programprocess.h"
#include "support/statusnotifier.h"
#include "support/timing.h"
#include "support/x11kit.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumora::test;

namespace {

enum class Hostile {
    SymlinkedSettings,
    DrippingMap,
    OversizedJpeg,
    PaddedMap,
    ControlText,
    PlantedLinkAndPipe,
    FolderOthersWrite,
    FolderOfAnotherAccount,
};

const QStringList kMapFiles { QStringLiteral("mo_hoterkep.jpg"), QStringLiteral("mo_lumora.jpg"),
    QStringLiteral("mo_szelterkep.jpg") };

// A whole JPEG: its start and its end marker.
[[maybe_unused]] bool isCompleteJpeg(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 4)
        return false;
    const QByteArray start = file.read(2);
    file.seek(file.size() - 2);
    return start == "\xff\xd8" && file.read(2) == "\xff\xd9";
}

[[maybe_unused]] bool isRegularFile(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// The whole-transfer bound of the program's HTTP client: two minutes, or
// shorter when this test runs with LUMORA_TRANSFER_LIMIT_MS (which the
// program then reads too).
int transferLimitMs()
{
    bool ok = false;
    const int limit = qEnvironmentVariableIntValue("LUMORA_TRANSFER_LIMIT_MS", &ok);
    return ok && limit > 0 && limit < 120000 ? limit : 120000;
}

// The refresh's events reported and the 20 s gate shortened: a row that
// refreshes again waits for the program's word that the gate reopened.
[[maybe_unused]] QHash<QString, QString> reportingShortGate()
{
    return { { kReportRefresh, QStringLiteral("1") },
        { kRefreshGate, QString::number(scaledMs(2000)) } };
}

int mapRequests(const DemoSite &site)
{
    int maps = 0;
    for (const auto &request : site.requests())
        maps += request.target.startsWith("/kep.php") ? 1 : 0;
    return maps;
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

// The bound on the program's peak resident memory in a row whose fault would
// make it hold tens of MiB. Under AddressSanitizer the same program holds
// about 2.2 times as much from the start (its shadow memory and the freed
// blocks it keeps in quarantine: 39 -> 85 MiB and 43 -> 98 MiB in these
// rows), so there the bound grows by 2.5; the build that ships keeps it.
[[maybe_unused]] constexpr qint64 peakBoundKiB(qint64 kib)
{
#if defined(__SANITIZE_ADDRESS__)
    return kib * 5 / 2;
#else
    return kib;
#endif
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
    void namedPipeAtAKeptFile_data();
    void namedPipeAtAKeptFile();
#endif

private:
    void symlinkedSettings();
    void drippingMap();
    void oversizedJpeg();
    void paddedMap();
    void controlText();
    void plantedLinkAndPipe();
    void sharedProgramFolder(Hostile kind);
    // A copy of the program (links to its files) in a folder of its own,
    // where it keeps its maps when the folder is the user's alone.
    QString programFolder();

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHostileInput::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    for (const char *tool : { "xdotool" })
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(), tool);
}

#ifdef LUMORA_REAL_TRANSFER_BOUND
// The dripping map against the real two-minute bound, with no keys, so it
// runs beside other tests: the refresh moves on to the next map within two
// minutes and fetches the rest.
void TestHostileInput::realTransferBound()
{
    QVERIFY2(transferLimitMs() == 120000, "LUMORA_TRANSFER_LIMIT_MS must not be set here");
    DemoSite site(
        { QStringLiteral("--fault"), QStringLiteral("drip=15000@/kep.php?kep=hoterkep") });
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
    QTest::newRow("a good map padded with 200 MiB") << Hostile::PaddedMap;
    QTest::newRow("16 MiB of control characters as a text") << Hostile::ControlText;
    QTest::newRow("a link and a named pipe at the maps' names") << Hostile::PlantedLinkAndPipe;
    QTest::newRow("the program's folder writable by others") << Hostile::FolderOthersWrite;
    QTest::newRow("the program's folder another account's") << Hostile::FolderOfAnotherAccount;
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
    case Hostile::PaddedMap:
        return paddedMap();
    case Hostile::ControlText:
        return controlText();
    case Hostile::PlantedLinkAndPipe:
        return plantedLinkAndPipe();
    case Hostile::FolderOthersWrite:
    case Hostile::FolderOfAnotherAccount:
        return sharedProgramFolder(kind);
    }
}

QString TestHostileInput::programFolder()
{
    const QString app = m_dir->filePath(QStringLiteral("app"));
    if (!QDir().mkpath(app))
        return {};
    ::chmod(QFile::encodeName(app).constData(), 0755);
    for (const char *name : { "lumora", "varosok.ini" }) {
        const QString from = binDir() + u'/' + QLatin1String(name);
        const QString to = app + u'/' + QLatin1String(name);
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0
            && !QFile::copy(from, to))
            return {};
    }
    return app;
}

// The settings file is a relative link into a dotfile manager's folder; the
// user applies new coordinates in two runs of the program.
void TestHostileInput::symlinkedSettings()
{
    const QString link = m_dir->filePath(QStringLiteral("Lumora.reg"));
    const QString target = m_dir->filePath(QStringLiteral("dots/Lumora.reg"));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("dots")));
    // "Egyéb..." (after the cities), so the coordinates are the user's own.
    const int other
        = int(lumora::LoadCityList(binDir() + QStringLiteral("/varosok.ini")).names.size());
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
    const struct
    {
        const char *longitude, *latitude;
        double lon, lat;
    } saves[] = {
        { "19.0402", "47.4979", 19.0402, 47.4979 }, // Budapest
        { "20.1414", "46.253", 20.1414, 46.253 }, // Szeged
    };
    for (const auto &save : saves) {
        site.clearLog();
        ProgramProcess program(site, *m_dir, {}, QByteArray("C.UTF-8"));
        QTRY_VERIFY_WITH_TIMEOUT(mapRequests(site) >= 3, scaledMs(30000));
        const QString window = activeMainWindow(program.process);
        QVERIFY(!window.isEmpty());
        typeCoordinatesAndApply(
            window, QLatin1String(save.longitude), QLatin1String(save.latitude));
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
        QStringList { QStringLiteral("Lumora.reg") });
}

// The temperature map drips one byte every 15 s, inside the 20 s pause
// limit, for ever. The whole-transfer bound ends it; the refresh fetches the
// other two maps; once the gate has reopened and the site is healthy,
// the refresh button brings all three maps.
void TestHostileInput::drippingMap()
{
    DemoSite site(
        { QStringLiteral("--fault"), QStringLiteral("drip=15000@/kep.php?kep=hoterkep") });
    QVERIFY(site.isRunning());
    QVERIFY(writeStore(*m_dir));
    ProgramProcess program(site, *m_dir, {}, reportingShortGate());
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
    // The gate reopens after the refresh ended.
    QTRY_VERIFY_WITH_TIMEOUT(program.reportCount("gate open") == 1, scaledMs(30000));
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
    ProgramProcess program(site, *m_dir, {}, reportingShortGate());
    QTRY_VERIFY_WITH_TIMEOUT(mapRequests(site) == 3, scaledMs(30000));
    const QString window = activeMainWindow(program.process);
    QVERIFY(!window.isEmpty());
    // The refresh ends with every map decoded and shown.
    QTRY_VERIFY_WITH_TIMEOUT(program.reportCount("refresh end done") == 1, scaledMs(30000));
    const QImage good = mapArea(window);
    QVERIFY(!good.isNull());

    QVERIFY(site.control("fault=huge-jpeg&path=/kep.php%3Fkep%3Dhoterkep"));
    QTRY_VERIFY_WITH_TIMEOUT(program.reportCount("gate open") == 1, scaledMs(30000));
    site.clearLog();
    keysToWindow(window, { QStringLiteral("key"), QStringLiteral("F5") });
    QTRY_VERIFY_WITH_TIMEOUT(mapRequests(site) == 3, scaledMs(30000));
    QTRY_VERIFY_WITH_TIMEOUT(program.reportCount("refresh end done") == 2, scaledMs(30000));
    const qint64 peak = peakResidentKiB(program.process.processId());
    qInfo("peak resident memory (VmHWM): %lld KiB", peak);
    QVERIFY(peak > 0);
    QVERIFY2(peak < 200 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(peak)));
    QVERIFY2(mapArea(window) == good, "the tab no longer shows the last good map");
    QCOMPARE(programWindows(program.process, true).size(), 1);
    QCOMPARE(closeAndTime(program.process, scaledMs(5000)) >= 0, true);
    QCOMPARE(program.process.exitCode(), 0);
}

// A good refresh; then the temperature map comes whole, followed by 200 MiB
// of junk that its Content-Length counts. The transfer fails once 8 MiB are
// in: the file holds no more, the tab keeps the good map, the program's
// memory stays near its own.
void TestHostileInput::paddedMap()
{
    const QString app = programFolder();
    QVERIFY(!app.isEmpty());
    DemoSite site;
    QVERIFY(site.isRunning());
    QVERIFY(writeStore(*m_dir));
    ProgramProcess program(app + QStringLiteral("/lumora"), site, *m_dir, {}, reportingShortGate());
    QTRY_VERIFY_WITH_TIMEOUT(mapRequests(site) == 3, scaledMs(30000));
    const QString window = activeMainWindow(program.process);
    QVERIFY(!window.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(program.reportCount("refresh end done") == 1, scaledMs(30000));
    const QImage good = mapArea(window);
    QVERIFY(!good.isNull());
    const QString heatMap = app + QStringLiteral("/mo_hoterkep.jpg");
    QVERIFY(isCompleteJpeg(heatMap));

    QVERIFY(site.control("fault=padded=200&path=/kep.php%3Fkep%3Dhoterkep"));
    QTRY_VERIFY_WITH_TIMEOUT(program.reportCount("gate open") == 1, scaledMs(30000));
    site.clearLog();
    keysToWindow(window, { QStringLiteral("key"), QStringLiteral("F5") });
    // The maps come one after another: the third asked for, the padded one is over.
    QTRY_VERIFY_WITH_TIMEOUT(mapRequests(site) == 3, scaledMs(60000));
    QTRY_VERIFY_WITH_TIMEOUT(
        isCompleteJpeg(app + QStringLiteral("/mo_szelterkep.jpg")), scaledMs(10000));
    QTRY_VERIFY_WITH_TIMEOUT(program.reportCount("refresh end done") == 2, scaledMs(30000));
    const qint64 peak = peakResidentKiB(program.process.processId());
    qInfo("padded map: peak resident memory (VmHWM) %lld KiB, map file %lld bytes", peak,
        QFileInfo(heatMap).size());
    QVERIFY(peak > 0);
    QVERIFY2(peak < peakBoundKiB(80 * 1024), qPrintable(QStringLiteral("%1 KiB").arg(peak)));
    QVERIFY2(QFileInfo(heatMap).size() <= 8 * 1024 * 1024,
        qPrintable(QString::number(QFileInfo(heatMap).size())));
    QVERIFY2(mapArea(window) == good, "the tab no longer shows the last good map");
    QCOMPARE(programWindows(program.process, true).size(), 1);
    QCOMPARE(closeAndTime(program.process, scaledMs(5000)) >= 0, true);
    QCOMPARE(program.process.exitCode(), 0);
}

// The national average answers 16 MiB of control characters (escapes, tabs,
// line breaks, NUL, DEL, C1 codes) with a few printable ones among them. The
// tray menu's item, as a panel reads it over D-Bus, is one short line.
void TestHostileInput::controlText()
{
    DesktopSession session(DesktopSession::Kind::Xfce4Panel);
    QVERIFY2(session.isUp(), qPrintable(session.failure()));
    DemoSite site({ QStringLiteral("--fault"), QStringLiteral("control-text=16@/atlag.php") });
    QVERIFY(site.isRunning());
    QVERIFY(writeStore(*m_dir));
    std::optional<ProgramProcess> program;
    {
        const EnvironmentOverlay inSession(session.variables());
        program.emplace(site, *m_dir, QStringList { QStringLiteral("/m") });
    }
    QVERIFY(program->process.waitForStarted(scaledMs(10000)));
    const qint64 pid = program->process.processId();
    StatusNotifierItems tray(session.bus());
    QList<StatusNotifierItems::Item> items;
    QTRY_COMPARE_WITH_TIMEOUT((items = tray.ofProcess(pid)).size(), 2, scaledMs(30000));
    QTRY_VERIFY_WITH_TIMEOUT(mapRequests(site) == 3, scaledMs(30000));
    const QString prefix = QStringLiteral("Magyarország átlagos hőmérséklete: ");
    QString average;
    QTRY_VERIFY_WITH_TIMEOUT(
        (average = StatusNotifierItems::labels(tray.menu(items[0]), false).value(4)).size()
            > prefix.size(),
        scaledMs(30000));
    const qint64 peak = peakResidentKiB(pid);
    qInfo("16 MiB text: peak resident memory (VmHWM) %lld KiB; the item: %s", peak,
        qPrintable(average.left(200)));
    QVERIFY(peak > 0);
    QVERIFY2(peak < peakBoundKiB(80 * 1024), qPrintable(QStringLiteral("%1 KiB").arg(peak)));
    QVERIFY2(average.startsWith(prefix), qPrintable(average.left(200)));
    QCOMPARE(average.size(), 160);
    QVERIFY2(average.endsWith(QStringLiteral("J…")), qPrintable(average.right(20)));
    for (const QChar c : average)
        QVERIFY2(
            c.category() != QChar::Other_Control, qPrintable(QString::number(c.unicode(), 16)));
    // The printable bytes of the answer are there, each run of controls
    // between them one blank: "[2J" of its escapes and 0x9B, "›" in
    // Windows-1250.
    QVERIFY2(average.mid(prefix.size()).startsWith(QStringLiteral(" [2J › [2J ›")),
        qPrintable(average.left(200)));
    QVERIFY(tray.click(items[0], QStringLiteral("Kilépés")));
    QVERIFY(program->process.waitForFinished(scaledMs(10000)));
    QCOMPARE(program->process.exitCode(), 0);
}

// Before the first refresh, the temperature map's name is a link to a file
// of the user's elsewhere and the cloud picture's a named pipe. The refresh
// replaces both with maps; the link's target keeps its content and the
// refresh does not hang on the pipe.
void TestHostileInput::plantedLinkAndPipe()
{
    const QString app = programFolder();
    QVERIFY(!app.isEmpty());
    const QString victim = m_dir->filePath(QStringLiteral("victim.txt"));
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the user's own file\n");
    }
    QCOMPARE(::symlink(QFile::encodeName(victim).constData(),
                 QFile::encodeName(app + QStringLiteral("/mo_hoterkep.jpg")).constData()),
        0);
    QCOMPARE(
        ::mkfifo(QFile::encodeName(app + QStringLiteral("/mo_lumora.jpg")).constData(), 0600), 0);

    DemoSite site;
    QVERIFY(site.isRunning());
    QVERIFY(writeStore(*m_dir));
    ProgramProcess program(app + QStringLiteral("/lumora"), site, *m_dir, {}, {});
    QTRY_VERIFY_WITH_TIMEOUT(mapRequests(site) == 3, scaledMs(30000));
    for (const QString &map : kMapFiles) {
        QTRY_VERIFY2_WITH_TIMEOUT(
            isRegularFile(app + u'/' + map) && isCompleteJpeg(app + u'/' + map), qPrintable(map),
            scaledMs(10000));
    }
    QCOMPARE(readAll(victim), QByteArray("the user's own file\n"));
    // Nothing left behind but the maps (no temporary file).
    QStringList entries = QDir(app).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    entries.removeAll(QStringLiteral("lumora"));
    entries.removeAll(QStringLiteral("varosok.ini"));
    entries.removeAll(QStringLiteral("tmp.bmp"));
    entries.sort();
    QCOMPARE(entries, kMapFiles);
    QCOMPARE(programWindows(program.process, true).size(), 1);
    QCOMPARE(closeAndTime(program.process, scaledMs(5000)) >= 0, true);
    QCOMPARE(program.process.exitCode(), 0);
}

void TestHostileInput::namedPipeAtAKeptFile_data()
{
    QTest::addColumn<QString>("kept");
    QTest::newRow("the city list, varosok.ini") << QStringLiteral("varosok.ini");
    QTest::newRow("the cities' order, varosok.order") << QStringLiteral("varosok.order");
    QTest::newRow("the settings file") << QStringLiteral("Lumora.reg");
    QTest::newRow("the wallpaper's memory") << QStringLiteral("wallpaper-gnome.json");
}

// Opening a named pipe to read waits for a writer, for ever when none
// comes: each file is opened without waiting and refused when it is no
// regular file.
void TestHostileInput::namedPipeAtAKeptFile()
{
    QFETCH(QString, kept);
    const QString app = programFolder();
    QVERIFY(!app.isEmpty());
    const bool wallpaper = kept == QLatin1String("wallpaper-gnome.json");
    QVERIFY(writeStore(*m_dir, storeContent(0, 0, wallpaper ? 1 : 0)));
    const QString cache = m_dir->filePath(QStringLiteral("cache"));
    const QString tool = m_dir->filePath(QStringLiteral("tool"));
    QHash<QString, QString> extra { { QStringLiteral("XDG_CACHE_HOME"), cache } };
    QString pipe;
    if (kept == QLatin1String("varosok.ini")) {
        pipe = app + QStringLiteral("/varosok.ini");
    } else if (kept == QLatin1String("varosok.order")) {
        pipe = cache + QStringLiteral("/Kovrin Software/Lumora/varosok.order");
    } else if (kept == QLatin1String("Lumora.reg")) {
        pipe = m_dir->filePath(QStringLiteral("Lumora.reg"));
    } else {
        // A GNOME session, its gsettings the stand-in.
        const QString bin = m_dir->filePath(QStringLiteral("bin"));
        QVERIFY(installFakeGsettings(bin));
        QVERIFY(QDir().mkpath(tool));
        extra.insert(QStringLiteral("PATH"), bin + u':' + qEnvironmentVariable("PATH"));
        extra.insert(QStringLiteral("FAKE_GSETTINGS_DIR"), tool);
        extra.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        pipe = m_dir->filePath(QStringLiteral("state/lumora/wallpaper-gnome.json"));
    }
    QFile::remove(pipe);
    QVERIFY(QDir().mkpath(QFileInfo(pipe).absolutePath()));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    DemoSite site;
    QVERIFY(site.isRunning());
    ProgramProcess program(app + QStringLiteral("/lumora"), site, *m_dir, {}, extra);
    if (kept == QLatin1String("Lumora.reg")) {
        // The load fails during the start-up: its box, before the window.
        QTRY_COMPARE_WITH_TIMEOUT(programWindows(program.process, true).size(), 1, scaledMs(30000));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(mapRequests(site) == 3, scaledMs(30000));
        QTRY_COMPARE_WITH_TIMEOUT(programWindows(program.process, true).size(), 1, scaledMs(10000));
    }
    if (wallpaper) {
        // The pipe is set aside, and the desktop shows our map.
        QTRY_VERIFY_WITH_TIMEOUT(
            readAll(tool + QStringLiteral("/key-picture-uri")).contains("wallpaper-a.bmp"),
            scaledMs(30000));
        QVERIFY(QFileInfo::exists(pipe + QStringLiteral(".unreadable")));
    }
    if (kept == QLatin1String("varosok.order")) {
        // The order is written afresh in the pipe's place.
        QTRY_VERIFY_WITH_TIMEOUT(isRegularFile(pipe), scaledMs(10000));
    }
    // SIGTERM ends the program as the close request does, a box open or not.
    program.process.terminate();
    QVERIFY(program.process.waitForFinished(scaledMs(10000)));
    QCOMPARE(program.process.exitCode(), 0);
}

// The program in a folder others may write (mode 0777), or one of another
// account (uid 65534) that this user can still write: the maps go to the
// user's data folder, none beside the program.
void TestHostileInput::sharedProgramFolder(Hostile kind)
{
    const QString app = programFolder();
    QVERIFY(!app.isEmpty());
    const QByteArray appName = QFile::encodeName(app);
    if (kind == Hostile::FolderOthersWrite) {
        QCOMPARE(::chmod(appName.constData(), 0777), 0);
    } else {
        QVERIFY2(::getuid() == 0, "the test needs to give the folder to another account (root)");
        QCOMPARE(::chown(appName.constData(), 65534, 65534), 0);
        QVERIFY(::access(appName.constData(), W_OK) == 0);
    }
    const QString data = m_dir->filePath(QStringLiteral("data"));
    DemoSite site;
    QVERIFY(site.isRunning());
    QVERIFY(writeStore(*m_dir));
    QHash<QString, QString> extra;
    extra.insert(QStringLiteral("XDG_DATA_HOME"), data);
    ProgramProcess program(app + QStringLiteral("/lumora"), site, *m_dir, {}, extra);
    QTRY_VERIFY_WITH_TIMEOUT(mapRequests(site) == 3, scaledMs(30000));
    const QString kept = data + QStringLiteral("/Kovrin Software/Lumora");
    for (const QString &map : kMapFiles) {
        QTRY_VERIFY2_WITH_TIMEOUT(
            isCompleteJpeg(kept + u'/' + map), qPrintable(map), scaledMs(10000));
        QVERIFY2(!QFileInfo::exists(app + u'/' + map), qPrintable(map));
    }
    QCOMPARE(closeAndTime(program.process, scaledMs(5000)) >= 0, true);
    QCOMPARE(program.process.exitCode(), 0);
    ::chown(appName.constData(), ::getuid(), ::getgid());
}

#endif

QTEST_MAIN(TestHostileInput)
#include "test_hostile_input.moc"
