// The users' screens, each a virtual display of its own with the real
// program on it: dark, light, grey and coloured panels at 16 and 24 px, a
// window maximised and restored under two window managers, 150 % on a
// 1920 x 1080 screen with a panel, two monitors side by side, and 200 %.
// What is checked is what the user sees: the screen's pixels, and the
// window as the window manager keeps it.
#include "support/demosite.h"
#include "support/desktopsession.h"
#include "support/environmentoverlay.h"
#include "support/programprocess.h"
#include "support/timing.h"
#include "support/tintedpanel.h"
#include "support/x11screen.h"

#include <QColor>
#include <QtTest>

#include <optional>

using namespace lumora::test;

namespace {

using Kind = DesktopSession::Kind;

enum class Check { Panel, Maximise, Tile, WorkArea, Monitors, Sharp };

struct Row
{
    Check check;
    DesktopSession::Screen screen;
    QColor panel; // Panel: the panel's colour
    QString scaleFactor; // QT_SCALE_FACTOR, empty: none
    int wallpaper = 0; // the settings' wallpaper choice
};

double luminance(QRgb pixel)
{
    return 0.2126 * qRed(pixel) + 0.7152 * qGreen(pixel) + 0.0722 * qBlue(pixel);
}

int mapsAsked(const DemoSite &site)
{
    return site.requestCount("/kep.php");
}

// Until the first readings the temperature's slot shows the program's icon,
// whose sun is the only warm colour there: the number has none on these
// panels.
bool showsTheNumber(const QImage &slot, QRgb panel)
{
    bool drawn = false;
    for (int y = 0; y < slot.height(); ++y)
        for (int x = 0; x < slot.width(); ++x) {
            const QRgb p = slot.pixel(x, y);
            if (qRed(p) > qBlue(p) + 60)
                return false;
            drawn = drawn || p != panel;
        }
    return drawn;
}

// Pixels whose luminance stands a third of the range off the panel's.
int standingOut(const QImage &slot, QRgb panel)
{
    int count = 0;
    for (int y = 0; y < slot.height(); ++y)
        for (int x = 0; x < slot.width(); ++x)
            count += qAbs(luminance(slot.pixel(x, y)) - luminance(panel)) >= 85 ? 1 : 0;
    return count;
}

// Share of horizontally adjacent pixel pairs (columns 2k and 2k + 1) that
// differ: none in a picture whose every pixel was doubled.
int differingPairs(const QImage &image)
{
    int differing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x + 1 < image.width(); x += 2)
            differing += image.pixel(x, y) != image.pixel(x + 1, y) ? 1 : 0;
    return differing;
}

// The columns of one monitor's part of the background that hold picture
// (not the black around it), sampled every 8 rows.
QPair<int, int> pictureColumns(const QImage &background, const QRect &monitor)
{
    int first = -1, last = -1;
    for (int x = monitor.left(); x <= monitor.right(); ++x) {
        bool picture = false;
        for (int y = monitor.top(); y <= monitor.bottom() && !picture; y += 8) {
            const QRgb p = background.pixel(x, y);
            picture = qRed(p) > 16 || qGreen(p) > 16 || qBlue(p) > 16;
        }
        if (picture) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return { first, last };
}

} // namespace

Q_DECLARE_METATYPE(Row)

class TestScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void screens_data();
    void screens();
};

void TestScreens::screens_data()
{
    QTest::addColumn<Row>("row");
    const struct
    {
        const char *name;
        QColor colour;
    } panels[] = { { "black", QColor(0, 0, 0) }, { "white", QColor(255, 255, 255) },
        { "grey", QColor(0x80, 0x80, 0x80) }, { "blue", QColor(0x34, 0x65, 0xa4) } };
    // trayer's height sets the icons' size: 18 gives 16 px, 26 gives 24 px.
    for (const auto &[height, icon] : { std::pair { 18, 16 }, std::pair { 26, 24 } })
        for (const auto &panel : panels) {
            Row row { Check::Panel, {}, panel.colour, {}, 0 };
            row.screen.trayerArguments = tintedPanelArguments(panel.colour, height);
            QTest::addRow("%s panel, %d px", panel.name, icon) << row;
        }
    for (const char *manager : { "openbox", "xfwm4" }) {
        Row row { Check::Maximise, {}, {}, {}, 0 };
        row.screen.size = QSize(1920, 1080);
        row.screen.windowManager = QString::fromLatin1(manager);
        QTest::addRow("maximise and restore, %s", manager) << row;
    }
    {
        // xfwm4's own keys (Super with the keypad's left arrow, typed as a
        // user types them) tile the window to the screen's left half.
        Row row { Check::Tile, {}, {}, {}, 0 };
        row.screen.size = QSize(1920, 1080);
        row.screen.windowManager = QStringLiteral("xfwm4");
        QTest::newRow("tiled to the left half, xfwm4") << row;
    }
    {
        // 150 % as the desktop sets it, and a 36 px panel along the bottom.
        Row row { Check::WorkArea, {}, {}, {}, 0 };
        row.screen.size = QSize(1920, 1080);
        row.screen.dpi = 144;
        row.screen.trayerArguments = tintedPanelArguments(QColor(0x30, 0x30, 0x30), 36);
        QTest::newRow("150 %, 1920 x 1080 with a panel") << row;
    }
    {
        Row row { Check::Monitors, {}, {}, {}, 1 };
        row.screen.size = QSize(3840, 1080);
        row.screen.monitors = { QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080) };
        QTest::newRow("two monitors, the heat map as wallpaper") << row;
    }
    {
        Row row { Check::Sharp, {}, {}, QStringLiteral("2"), 0 };
        QTest::newRow("scale 2 by QT_SCALE_FACTOR") << row;
        row.scaleFactor.clear();
        row.screen.dpi = 192;
        QTest::newRow("scale 2 by Xft.dpi") << row;
    }
}

void TestScreens::screens()
{
    QFETCH(Row, row);
    DesktopSession session(Kind::Trayer, row.screen);
    QVERIFY2(session.isUp(), qPrintable(session.failure()));
    const QString display = session.display();
    DemoSite site;
    QVERIFY(site.isRunning());
    QTemporaryDir dir;
    QVERIFY(writeStore(dir, storeContent(0, 0, row.wallpaper)));
    std::optional<ProgramProcess> program;
    {
        QHash<QString, QString> variables = session.variables();
        if (!row.scaleFactor.isEmpty())
            variables.insert(QStringLiteral("QT_SCALE_FACTOR"), row.scaleFactor);
        const EnvironmentOverlay inSession(variables);
        program.emplace(site, dir);
    }
    QVERIFY(program->process.waitForStarted(scaledMs(10000)));
    const qint64 pid = program->process.processId();
    const int patience = scaledMs(30000);

    // The two icons in the tray; the temperature's window is made second.
    QList<quint64> icons;
    QTRY_COMPARE_WITH_TIMEOUT((icons = session.embeddedTrayIcons(pid)).size(), 2, patience);
    std::sort(icons.begin(), icons.end());
    const quint64 condition = icons.first(), temperature = icons.last();
    QTRY_VERIFY_WITH_TIMEOUT(mapsAsked(site) >= 1, patience);
    QStringList windows;
    QTRY_COMPARE_WITH_TIMEOUT((windows = session.visibleWindows(pid)).size(), 1, patience);
    const quint64 window = windows.first().toULongLong();
    // Everything the program did about what it has heard so far has reached
    // the server (the second round trip runs after work the first queued).
    const auto settled = [&] {
        return pingClient(display, window, patience) && pingClient(display, window, patience);
    };

    switch (row.check) {
    case Check::Panel: {
        const QRgb panel = row.panel.rgb();
        const QRect slot = windowPlace(display, temperature).inside;
        QVERIFY(!slot.isEmpty());
        // The panel itself shows the colour asked for, above the icons.
        const QImage above
            = grabScreen(display, QRect(slot.left(), slot.top() - 1, slot.width(), 1));
        const QRgb shownPanel = above.pixel(slot.width() / 2, 0);
        // trayer's tint comes within a step of the colour asked for.
        QVERIFY2(qAbs(qRed(shownPanel) - qRed(panel)) <= 2
                && qAbs(qGreen(shownPanel) - qGreen(panel)) <= 2
                && qAbs(qBlue(shownPanel) - qBlue(panel)) <= 2,
            qPrintable(QColor(shownPanel).name()));
        QImage shown;
        QTRY_VERIFY_WITH_TIMEOUT(
            showsTheNumber(shown = grabScreen(display, slot), shownPanel), patience);
        shown.save(dir.filePath(QStringLiteral("slot.png")));
        const int standing = standingOut(shown, shownPanel);
        QVERIFY2(standing >= 20,
            qPrintable(QStringLiteral("%1 of %2 x %3 pixels stand out from the panel")
                           .arg(standing)
                           .arg(slot.width())
                           .arg(slot.height())));
        break;
    }
    case Check::Maximise: {
        QVERIFY(settled());
        const WindowPlace before = windowPlace(display, window);
        const QRect area = workArea(display);
        QVERIFY(!area.isEmpty());
        session.run(QStringLiteral("wmctrl"),
            { QStringLiteral("-i"), QStringLiteral("-r"), QString::number(window),
                QStringLiteral("-b"), QStringLiteral("add,maximized_vert,maximized_horz") });
        QTRY_VERIFY_WITH_TIMEOUT(
            windowPlace(display, window).states.contains(QStringLiteral("MAXIMIZED_VERT")),
            patience);
        QVERIFY(settled());
        QVERIFY(settled());
        const WindowPlace maximised = windowPlace(display, window);
        QVERIFY2(maximised.states.contains(QStringLiteral("MAXIMIZED_VERT"))
                && maximised.states.contains(QStringLiteral("MAXIMIZED_HORZ")),
            qPrintable(maximised.states.join(u' ')));
        QVERIFY2(area.contains(maximised.outer()),
            qPrintable(QStringLiteral("%1,%2 %3 x %4")
                           .arg(maximised.outer().x())
                           .arg(maximised.outer().y())
                           .arg(maximised.outer().width())
                           .arg(maximised.outer().height())));
        QVERIFY(maximised.outer().width() >= area.width() - 2);
        session.run(QStringLiteral("wmctrl"),
            { QStringLiteral("-i"), QStringLiteral("-r"), QString::number(window),
                QStringLiteral("-b"), QStringLiteral("remove,maximized_vert,maximized_horz") });
        QTRY_VERIFY_WITH_TIMEOUT(
            !windowPlace(display, window).states.contains(QStringLiteral("MAXIMIZED_VERT")),
            patience);
        QVERIFY(settled());
        QVERIFY(settled());
        QCOMPARE(windowPlace(display, window).inside.size(), before.inside.size());
        break;
    }
    case Check::Tile: {
        QVERIFY(settled());
        const QRect area = workArea(display);
        session.run(QStringLiteral("xdotool"),
            { QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                QString::number(window) });
        session.run(
            QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("super+KP_Left") });
        // The left half, the full height of the work area.
        const auto tiled = [&] {
            const QRect outer = windowPlace(display, window).outer();
            return qAbs(outer.width() - area.width() / 2) <= 2
                && outer.height() >= area.height() - 2;
        };
        QTRY_VERIFY_WITH_TIMEOUT(tiled(), patience);
        QVERIFY(settled());
        QVERIFY(settled());
        const WindowPlace place = windowPlace(display, window);
        QVERIFY2(tiled(),
            qPrintable(QStringLiteral("%1,%2 %3 x %4 (%5)")
                           .arg(place.outer().x())
                           .arg(place.outer().y())
                           .arg(place.outer().width())
                           .arg(place.outer().height())
                           .arg(place.states.join(u' '))));
        break;
    }
    case Check::WorkArea: {
        QVERIFY(settled());
        QVERIFY(settled());
        const QRect area = workArea(display);
        QVERIFY(area.height() < row.screen.size.height()); // the panel keeps its strip
        const WindowPlace place = windowPlace(display, window);
        QVERIFY(!place.frame.isNull());
        QVERIFY2(area.contains(place.outer()),
            qPrintable(QStringLiteral("frame %1,%2 %3 x %4 in the work area %5,%6 %7 x %8")
                           .arg(place.outer().x())
                           .arg(place.outer().y())
                           .arg(place.outer().width())
                           .arg(place.outer().height())
                           .arg(area.x())
                           .arg(area.y())
                           .arg(area.width())
                           .arg(area.height())));
        // Made smaller with its proportions (703 / 856) kept.
        QVERIFY(qAbs(place.inside.height() - place.inside.width() * 703.0 / 856.0) <= 2.0);
        break;
    }
    case Check::Monitors: {
        QImage background;
        QTRY_VERIFY_WITH_TIMEOUT(!(background = rootBackground(display)).isNull(), patience);
        QCOMPARE(background.size(), row.screen.size);
        // The 840 x 612 map fitted into 1920 x 1080: 1482 x 1080, from
        // column 219 of each monitor to 1700.
        for (const QRect &monitor : row.screen.monitors) {
            const auto [first, last] = pictureColumns(background, monitor);
            QVERIFY2(qAbs(first - (monitor.left() + 219)) <= 3
                    && qAbs(last - (monitor.left() + 1700)) <= 3,
                qPrintable(QStringLiteral("the picture spans columns %1 to %2 of the monitor at %3")
                               .arg(first)
                               .arg(last)
                               .arg(monitor.left())));
        }
        break;
    }
    case Check::Sharp: {
        // The condition icon, drawn for the device's pixels: a 16 px picture
        // doubled would have every pair of columns alike.
        const QRect slot = windowPlace(display, condition).inside;
        QVERIFY(slot.width() >= 32);
        QVERIFY(settled());
        const QImage shown = grabScreen(display, slot);
        shown.save(dir.filePath(QStringLiteral("slot.png")));
        const int pairs = slot.height() * (slot.width() / 2);
        const int differing = differingPairs(shown);
        QVERIFY2(differing * 20 >= pairs,
            qPrintable(QStringLiteral("%1 of %2 column pairs differ").arg(differing).arg(pairs)));
        break;
    }
    }

    if (qEnvironmentVariableIsSet("LUMORA_SCREENS_KEEP")) {
        const QImage screen = grabScreen(display, QRect(QPoint(), row.screen.size));
        screen.save(qEnvironmentVariable("LUMORA_SCREENS_KEEP") + u'/'
            + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_').remove(u'%')
            + QStringLiteral(".png"));
    }
    // As a logout ends it.
    program->process.terminate();
    QVERIFY(program->process.waitForFinished(scaledMs(20000)));
    QCOMPARE(program->process.exitCode(), 0);
}

QTEST_MAIN(TestScreens)
#include "test_screens.moc"
