/*
 * Runs applyWallpaperStep against a temporary directory of generated JPEG maps and checks three
 * results: which map reached the desktop, what "tmp.bmp" holds and where the caller's rotation
 * counter ends up. A recording setter stands in for the desktop and reads the bitmap's width at
 * the moment of the call; since each map has its own width, that number identifies the map.
 * Data-driven tests take their rows from the matching _data function, and init rebuilds the
 * directory before every row, so a test may delete or damage maps freely.
 */
#include "base/failure.h"
#include "pictures/bmpwriter.h"
#include "pictures/picturefiles.h"
#include "wallpaper/wallpaperstep.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using namespace lumora;
using namespace lumora::test;

namespace {

// The files the map downloads write, as the site's maps are named on disk.
QString wallpaperMapFileName(MapKind kind)
{
    // Indexed by the enum's numeric value without a range check, so the order here has to follow
    // MapKind: 0, 1 and 2 are the only valid indexes.
    const char *const names[] = { "mo_hoterkep.jpg", "mo_lumora.jpg", "mo_szelterkep.jpg" };
    return QString::fromLatin1(names[int(kind)]);
}

// Each map has its own width, so the bitmap tells which map it came from.
int widthOf(MapKind kind)
{
    // Gives 30, 31 and 32 for the three kinds. The widths must stay distinct, or the assertions
    // could no longer tell the maps apart.
    return 30 + int(kind);
}

// Records what the desktop was given, and which map the file held then.
class RecordingSetter : public WallpaperSetter
{
public:
    void setWallpaper(const QString &bmpPath) override
    {
        // Path and width are stored before the possible throw, so a refused call still leaves its
        // record. The width has to be read now because the next run writes to the same "tmp.bmp".
        paths << bmpPath;
        widths << readBmpFile(bmpPath).width;
        if (refuse)
            throw std::runtime_error("the desktop said no");
    }
    QStringList paths;
    QList<int> widths;
    bool refuse = false;
};

} // namespace

class TestWallpaperStep : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void offDoesNothing_data();
    void offDoesNothing();
    void fixedChoice_data();
    void fixedChoice();
    void rotatesWithoutRotatingRefresh();
    void followsRotatingRefresh();
    void failingLoadChangesNothing_data();
    void failingLoadChangesNothing();
    void failingLoadInRotatingRefresh();
    void unwritableBitmapChangesNothing();
    void refusalGoesUnnoticed();

private:
    QString bitmap() const { return m_dir->filePath(QStringLiteral("tmp.bmp")); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestWallpaperStep::init()
{
    // Qt Test calls init before each test function and each data row. Replacing the pointer
    // destroys the previous QTemporaryDir, which removes its directory and whatever the last row
    // left there.
    m_dir = std::make_unique<QTemporaryDir>();
    for (int k = 0; k < kMapKindCount; ++k) {
        const MapKind kind = MapKind(k);
        QVERIFY(writeJpeg(m_dir->filePath(wallpaperMapFileName(kind)),
            makeTestPicture(widthOf(kind), 20, quint32(k))));
    }
}

void TestWallpaperStep::offDoesNothing_data()
{
    QTest::addColumn<int>("choice");
    QTest::newRow("off") << 0;
    QTest::newRow("no entry selected") << -1;
    QTest::newRow("beyond the list") << 5;
}

// Not even the maps are read: with none there, nothing fails.
void TestWallpaperStep::offDoesNothing()
{
    QFETCH(int, choice);
    for (int k = 0; k < kMapKindCount; ++k)
        QVERIFY(QFile::remove(m_dir->filePath(wallpaperMapFileName(MapKind(k)))));
    RecordingSetter setter;
    int rotation = 2;
    applyWallpaperStep(choice, true, MapKind::Lumora, rotation, m_dir->path(), setter);
    QCOMPARE(rotation, 2);
    QVERIFY(setter.paths.isEmpty());
    // The maps were removed above, so the directory must be completely empty; including hidden
    // entries also catches a leftover dot file.
    QVERIFY(QDir(m_dir->path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void TestWallpaperStep::fixedChoice_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<bool>("rotatingRefresh");
    QTest::addColumn<int>("expectedWidth");
    // Crosses the three fixed choices with both refresh modes, six rows in all; the expected width
    // depends on the choice alone.
    for (const bool rotating : { false, true }) {
        const char *mode = rotating ? "rotating refresh" : "full refresh";
        QTest::addRow("heat map, %s", mode) << 1 << rotating << widthOf(MapKind::Hoterkep);
        QTest::addRow("cloud picture, %s", mode) << 2 << rotating << widthOf(MapKind::Lumora);
        QTest::addRow("wind map, %s", mode) << 3 << rotating << widthOf(MapKind::Szelterkep);
    }
}

// A fixed choice uses its map even when the rotating refresh fetched another
// one; the rotation is left alone.
void TestWallpaperStep::fixedChoice()
{
    QFETCH(int, choice);
    QFETCH(bool, rotatingRefresh);
    QFETCH(int, expectedWidth);
    RecordingSetter setter;
    int rotation = 1;
    // The fetched map (2) and the rotation (1) both differ from choice 1's map (0). Choice 2
    // differs from the fetched map and choice 3 from the rotation, so using either in place of the
    // choice fails some row.
    applyWallpaperStep(
        choice, rotatingRefresh, MapKind::Szelterkep, rotation, m_dir->path(), setter);
    QCOMPARE(rotation, 1);
    QCOMPARE(setter.paths, QStringList { bitmap() });
    QCOMPARE(setter.widths, QList<int> { expectedWidth });
}

void TestWallpaperStep::rotatesWithoutRotatingRefresh()
{
    RecordingSetter setter;
    int rotation = 0; // as the window starts
    QList<int> rotations;
    for (int run = 0; run < 4; ++run) {
        // The counter names the map to show next: it is used first, then advanced modulo 3.
        // Starting at 0, the runs give widths 30, 31, 32, 30 and leave 1, 2, 0, 1. The Szelterkep
        // argument must have no effect while the refresh flag is false.
        applyWallpaperStep(4, false, MapKind::Szelterkep, rotation, m_dir->path(), setter);
        rotations << rotation;
    }
    QCOMPARE(setter.widths,
        (QList<int> { widthOf(MapKind::Hoterkep), widthOf(MapKind::Lumora),
            widthOf(MapKind::Szelterkep), widthOf(MapKind::Hoterkep) }));
    QCOMPARE(rotations, (QList<int> { 1, 2, 0, 1 }));
    QCOMPARE(setter.paths.size(), 4);
    QCOMPARE(setter.paths.last(), bitmap());
}

// In the rotating refresh the wallpaper is the map this refresh fetched.
void TestWallpaperStep::followsRotatingRefresh()
{
    const QList<MapKind> fetched = { MapKind::Hoterkep, MapKind::Szelterkep, MapKind::Szelterkep,
        MapKind::Lumora, MapKind::Hoterkep };
    RecordingSetter setter;
    int rotation = 0;
    QList<int> expectedWidths;
    for (const MapKind kind : fetched) {
        applyWallpaperStep(4, true, kind, rotation, m_dir->path(), setter);
        expectedWidths << widthOf(kind);
        // The counter ends one past the fetched map, so Szelterkep (2) leaves 0. The second
        // Szelterkep in a row starts from that 0 and must still show width 32, which proves the
        // fetched map overrides the counter.
        QCOMPARE(rotation, (int(kind) + 1) % 3);
    }
    QCOMPARE(setter.widths, expectedWidths);
}

void TestWallpaperStep::failingLoadChangesNothing_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QByteArray>("damage");
    QTest::newRow("fixed, never downloaded") << 1 << QByteArray("missing");
    QTest::newRow("fixed, server error page") << 2 << QByteArray("junk");
    QTest::newRow("fixed, truncated") << 3 << QByteArray("truncated");
    QTest::newRow("rotating, never downloaded") << 4 << QByteArray("missing");
    QTest::newRow("rotating, truncated") << 4 << QByteArray("truncated");
}

// "tmp.bmp" and the wallpaper stay as they were, and the rotation waits for
// the same map at the next run.
void TestWallpaperStep::failingLoadChangesNothing()
{
    QFETCH(int, choice);
    QFETCH(QByteArray, damage);
    // Choices 1 to 3 map to kinds 0 to 2. Choice 4 takes its map from the rotation, which starts
    // at Lumora below, so that is the file to damage.
    const MapKind kind = choice == 4 ? MapKind::Lumora : MapKind(choice - 1);
    const QString map = m_dir->filePath(wallpaperMapFileName(kind));
    if (damage == "missing")
        QVERIFY(QFile::remove(map));
    else if (damage == "junk")
        QVERIFY(writeAll(map, "<html><body>500 Internal Server Error</body></html>"));
    else
        QVERIFY(writeAll(map, readAll(map).chopped(100)));
    // Recognisable old content reveals a bitmap that was overwritten or deleted before the load
    // had succeeded.
    QVERIFY(writeAll(bitmap(), "yesterday's bitmap"));

    RecordingSetter setter;
    int rotation = int(MapKind::Lumora);
    QVERIFY_THROWS_EXCEPTION(Failure,
        applyWallpaperStep(choice, false, MapKind::Hoterkep, rotation, m_dir->path(), setter));
    QCOMPARE(rotation, int(MapKind::Lumora));
    QVERIFY(setter.paths.isEmpty());
    QCOMPARE(readAll(bitmap()), QByteArray("yesterday's bitmap"));

    // Once the map is good again the same map is shown and the rotation moves on.
    QVERIFY(writeJpeg(map, makeTestPicture(widthOf(kind), 20)));
    applyWallpaperStep(choice, false, MapKind::Hoterkep, rotation, m_dir->path(), setter);
    // One entry only: the failed attempt did not reach the setter.
    QCOMPARE(setter.widths, QList<int> { widthOf(kind) });
    QCOMPARE(rotation, choice == 4 ? int(MapKind::Szelterkep) : int(MapKind::Lumora));
}

// The rotation takes the refresh's map before the load, as a run that
// succeeds would; it does not advance past it.
void TestWallpaperStep::failingLoadInRotatingRefresh()
{
    QVERIFY(QFile::remove(m_dir->filePath(wallpaperMapFileName(MapKind::Szelterkep))));
    RecordingSetter setter;
    int rotation = 0;
    QVERIFY_THROWS_EXCEPTION(
        Failure, applyWallpaperStep(4, true, MapKind::Szelterkep, rotation, m_dir->path(), setter));
    // Starting at 0 makes the outcomes distinguishable: an untouched counter would be 0, and so
    // would one advanced past Szelterkep. Only taking the map without advancing gives 2.
    QCOMPARE(rotation, int(MapKind::Szelterkep));
    QVERIFY(setter.paths.isEmpty());
    QVERIFY(!QFile::exists(bitmap()));
}

void TestWallpaperStep::unwritableBitmapChangesNothing()
{
    // A directory occupying the name keeps the bitmap file from being created, while all maps
    // still load. The failure therefore comes from the write, and the unchanged counter shows that
    // the rotation advances only after it.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("tmp.bmp")));
    RecordingSetter setter;
    int rotation = 0;
    QVERIFY_THROWS_EXCEPTION(Failure,
        applyWallpaperStep(4, false, MapKind::Szelterkep, rotation, m_dir->path(), setter));
    QCOMPARE(rotation, 0);
    QVERIFY(setter.paths.isEmpty());
}

void TestWallpaperStep::refusalGoesUnnoticed()
{
    RecordingSetter setter;
    setter.refuse = true;
    int rotation = 2;
    // The setter throws here, and the step has to swallow that exception, since one escaping would
    // fail the test. The bitmap was already written and read as width 32, and the rotation still
    // moves on from 2 to 0.
    applyWallpaperStep(4, false, MapKind::Hoterkep, rotation, m_dir->path(), setter);
    QCOMPARE(setter.widths, QList<int> { widthOf(MapKind::Szelterkep) });
    QCOMPARE(rotation, 0);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestWallpaperStep)
#include "test_wallpaperstep.moc"
