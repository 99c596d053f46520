// The map control: a map is decoded and stretched to a shown tab off the
// window's thread, a hidden tab keeps only the JPEG, a broken file changes
// nothing.
#include "base/failure.h"
#include "base/offthread.h"
#include "instrument/refreshsteps.h"
#include "shell/picturebox.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace lumora;

namespace {

// The steps run on the window's thread, in order.
QList<RefreshStep> g_steps;

void recordStep(RefreshStep step, bool begins)
{
    if (begins && QThread::currentThread() == qApp->thread())
        g_steps << step;
}

QImage testMap()
{
    QImage image(840, 612, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor(x % 256, y % 256, (x + y) % 256));
    return image;
}

// A window with one map control filling it, and a map file to load.
struct Scene
{
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("map.jpg"));
    QWidget window;
    PictureBox *box = new PictureBox(&window);

    Scene()
    {
        window.resize(500, 400);
        box->setGeometry(window.rect());
    }
    bool saveMap() { return testMap().save(path, "JPEG", 90); }
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
};

} // namespace

class PictureBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        g_steps.clear();
        setRefreshStepObserver(recordStep);
    }
    void cleanup() { setRefreshStepObserver(nullptr); }

    void shownBoxIsStretchedOffTheWindowThread_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("tab shown") << true;
        QTest::newRow("tab hidden") << false;
    }
    void shownBoxIsStretchedOffTheWindowThread()
    {
        QFETCH(bool, shown);
        Scene scene;
        QVERIFY(scene.saveMap());
        PictureBox *box = scene.box;
        if (shown)
            QVERIFY(scene.show());
        QVERIFY(box->isEmpty());
        box->loadJpegFile(scene.path);
        QVERIFY(!box->isEmpty());
        QCOMPARE(box->picture().size(), QSize(840, 612));
        // Close to what was saved: it is the map, not some other picture.
        const QImage picture = box->picture();
        const QColor at = picture.pixelColor(100, 50);
        QVERIFY2(qAbs(at.red() - 100) < 12 && qAbs(at.green() - 50) < 12, qPrintable(at.name()));

        QVERIFY(scene.show());
        box->repaint();
        // Decoding ran while the window's events went on; stretching ran on
        // the window's thread only for a tab that was hidden at the load.
        QVERIFY(g_steps.contains(RefreshStep::Decoding));
        QCOMPARE(g_steps.contains(RefreshStep::Scaling), !shown);
    }

    void hiddenTabIsStretchedAgainWhenShown()
    {
        Scene scene;
        QVERIFY(scene.saveMap());
        QVERIFY(scene.show());
        PictureBox *box = scene.box;
        box->loadJpegFile(scene.path);
        box->repaint();
        QVERIFY(!g_steps.contains(RefreshStep::Scaling));
        // Another tab comes to the front and back: the copy at the tab's
        // size was let go and is made once more.
        box->hide();
        box->show();
        box->repaint();
        box->repaint();
        QCOMPARE(g_steps.count(RefreshStep::Scaling), 1);
    }

    // The refresh goes on while a map decodes: the picture changes when the
    // result is back on the window's thread, whole or not at all, and a
    // control gone meanwhile is no harm.
    void loadsWhileTheCallerGoesOn_data()
    {
        QTest::addColumn<bool>("broken");
        QTest::addColumn<bool>("goneMeanwhile");
        QTest::newRow("a map") << false << false;
        QTest::newRow("a broken file") << true << false;
        QTest::newRow("the control gone meanwhile") << false << true;
    }
    void loadsWhileTheCallerGoesOn()
    {
        QFETCH(bool, broken);
        QFETCH(bool, goneMeanwhile);
        Scene scene;
        QVERIFY(scene.saveMap());
        QVERIFY(scene.show());
        if (broken) {
            QFile file(scene.path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("<html>not found</html>");
        }
        QList<std::exception_ptr> failures;
        scene.box->startLoadingJpegFile(
            scene.path, [&failures](std::exception_ptr failure) { failures << failure; });
        QVERIFY(scene.box->isEmpty()); // nothing changes before the result is back
        if (goneMeanwhile)
            delete scene.box;
        waitForWorker();
        if (goneMeanwhile) {
            QVERIFY(failures.isEmpty());
            return;
        }
        QCOMPARE(scene.box->isEmpty(), broken);
        QCOMPARE(failures.size(), broken ? 1 : 0);
        if (broken)
            QVERIFY_THROWS_EXCEPTION(Failure, std::rethrow_exception(failures.constFirst()));
    }

    // Run at 100 % and, as its own ctest entry, at 150 %
    // (QT_SCALE_FACTOR): the map is stretched to the screen's own pixels,
    // smoothly. Stretched to the control's logical size and then scaled by
    // the screen, every third column at 150 % would repeat its neighbour.
    void mapDrawnAtTheScreensPixels()
    {
        Scene scene;
        scene.window.resize(400, 300);
        scene.box->setGeometry(scene.window.rect());
        // Red rising and falling by 3 a column: the 840 columns map to fewer
        // device columns at 100 % and at 150 % alike, each a step further.
        QImage ramp(840, 612, QImage::Format_RGB888);
        for (int y = 0; y < ramp.height(); ++y)
            for (int x = 0; x < ramp.width(); ++x) {
                const int rise = x * 3 % 510;
                ramp.setPixelColor(x, y, QColor(rise <= 255 ? rise : 510 - rise, 128, 128));
            }
        QVERIFY(ramp.save(scene.path, "JPEG", 95));
        QVERIFY(scene.show());
        scene.box->loadJpegFile(scene.path);
        const QImage shown = scene.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = scene.window.devicePixelRatioF();
        QCOMPARE(shown.width(), qRound(400 * ratio));
        const int y = shown.height() / 2;
        int repeated = 0;
        for (int x = 10; x + 11 < shown.width(); ++x)
            repeated += qRed(shown.pixel(x, y)) == qRed(shown.pixel(x + 1, y)) ? 1 : 0;
        QVERIFY2(repeated * 10 < shown.width(),
            qPrintable(QStringLiteral("%1 of %2 columns repeat at %3")
                           .arg(repeated)
                           .arg(shown.width())
                           .arg(ratio)));
    }

    void brokenFileKeepsThePicture_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("no JPEG") << QByteArray("<html>not found</html>");
        QTest::newRow("half a JPEG") << QByteArray("half");
        QTest::newRow("empty") << QByteArray();
    }
    void brokenFileKeepsThePicture()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString good = dir.filePath(QStringLiteral("good.jpg"));
        QVERIFY(testMap().save(good, "JPEG", 90));
        const QString broken = dir.filePath(QStringLiteral("broken.jpg"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (content == "half") {
            QFile whole(good);
            QVERIFY(whole.open(QIODevice::ReadOnly));
            content = whole.readAll();
            content.truncate(content.size() / 2);
        }
        file.write(content);
        file.close();

        PictureBox box;
        box.loadJpegFile(good);
        const QImage before = box.picture();
        QVERIFY_THROWS_EXCEPTION(Failure, box.loadJpegFile(broken));
        QCOMPARE(box.picture(), before);
        QVERIFY_THROWS_EXCEPTION(
            Failure, box.loadJpegFile(dir.filePath(QStringLiteral("none.jpg"))));
        QCOMPARE(box.picture(), before);
    }
};

QTEST_MAIN(PictureBoxTest)
#include "test_picturebox.moc"
