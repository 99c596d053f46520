// The main window's place on the user's screen: inside the work area, made
// smaller with its proportions kept where it does not fit.
#include "shell/windowplacement.h"

#include <QtTest>

using namespace lumora;

class TestWindowPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placement_data()
    {
        QTest::addColumn<QRect>("inside");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("workArea");
        QTest::addColumn<QRect>("placed");
        const QMargins openbox(1, 24, 1, 1);
        // 1280 x 1024, a 32 px panel below: the designed window fits where
        // it is.
        QTest::newRow("fits, centred") << QRect(212, 160, 856, 703) << openbox
                                       << QRect(0, 0, 1280, 992) << QRect(212, 160, 856, 703);
        // 150 % on 1920 x 1080 with a 36 px panel: 1280 x 696 logical pixels
        // of work area, 671 of them for the inside's height. 817 wide gives
        // 817 * 703 / 856 = 670.97, cut to 670; 818 would give 671.79.
        QTest::newRow("150 %, 1920 x 1080 with a panel")
            << QRect(212, -3, 856, 703) << openbox << QRect(0, 0, 1280, 696)
            << QRect(1 + (1280 - 2 - 817) / 2, 24 + (696 - 25 - 670) / 2, 817, 670);
        // 200 % on 1920 x 1080, panel above: 960 x 522 from y = 18.
        // 497 for the height: 605 * 703 / 856 = 496.86, 606 gives 497.68.
        QTest::newRow("200 %, panel above")
            << QRect(52, -80, 856, 703) << openbox << QRect(0, 18, 960, 522)
            << QRect(1 + (960 - 2 - 605) / 2, 18 + 24 + (522 - 25 - 496) / 2, 605, 496);
        // A title bar above the top edge comes down to it; the size stays.
        QTest::newRow("title above the top") << QRect(100, 10, 856, 703) << openbox
                                             << QRect(0, 0, 1280, 992) << QRect(100, 24, 856, 703);
        // Past the right and bottom edges: back inside.
        QTest::newRow("past the bottom right")
            << QRect(1500, 900, 856, 703) << openbox << QRect(0, 0, 1920, 1044)
            << QRect(1920 - 1 - 856, 1044 - 1 - 703, 856, 703);
        // The second monitor's work area: kept on it.
        QTest::newRow("second monitor") << QRect(1900, 100, 856, 703) << openbox
                                        << QRect(1920, 0, 1920, 1080) << QRect(1921, 100, 856, 703);
        // No frame (a window manager that draws none, or not yet known).
        QTest::newRow("no frame, too tall")
            << QRect(0, 0, 856, 703) << QMargins() << QRect(0, 0, 1280, 600)
            << QRect((1280 - 730) / 2, 0, 730, 599);
    }
    void placement()
    {
        QFETCH(QRect, inside);
        QFETCH(QMargins, frame);
        QFETCH(QRect, workArea);
        QFETCH(QRect, placed);
        const QRect result = placeInWorkArea(inside, frame, workArea, 703.0 / 856.0);
        QCOMPARE(result, placed);
        QVERIFY(workArea.contains(result.marginsAdded(frame)));
    }

    void tiled_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<bool>("tiled");
        // A work area of 1920 x 1044 below a 36 px panel at the top.
        QTest::newRow("left half") << QRect(0, 36, 960, 1044) << true;
        QTest::newRow("right half") << QRect(960, 36, 960, 1044) << true;
        QTest::newRow("top right quarter") << QRect(960, 36, 960, 522) << true;
        QTest::newRow("full height, half width, off the edges")
            << QRect(300, 36, 960, 1044) << false;
        QTest::newRow("the user's size at the left edge") << QRect(0, 36, 858, 728) << false;
        QTest::newRow("the user's size, centred") << QRect(531, 194, 858, 728) << false;
    }
    void tiled()
    {
        QFETCH(QRect, frame);
        QFETCH(bool, tiled);
        QCOMPARE(isTiledInWorkArea(frame, QRect(0, 36, 1920, 1044)), tiled);
    }
};

QTEST_GUILESS_MAIN(TestWindowPlacement)
#include "test_windowplacement.moc"
