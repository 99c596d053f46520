// The pictures: the weather code table, the condition pictures, the
// resources, and the temperature picture drawn at run time.

#include "resources/pictures.h"
#include "tray/temperatureicon.h"
#include "tray/weathericons.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPalette>
#include <QSet>
#include <QTest>

using namespace lumora;

namespace {

int opaquePixels(const QImage &image, QRect area = {})
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const QRect rect = area.isNull() ? argb.rect() : area;
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += qAlpha(argb.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

// Columns that hold at least one drawn pixel.
QSet<int> inkColumns(const QImage &image)
{
    QSet<int> columns;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x < argb.width(); ++x)
        for (int y = 0; y < argb.height(); ++y)
            if (qAlpha(argb.pixel(x, y)) > 0)
                columns.insert(x);
    return columns;
}

bool anyAquaLeft(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            if (qAlpha(p) > 0 && qRed(p) == 0 && qGreen(p) == 255 && qBlue(p) == 255)
                return true;
        }
    return false;
}

} // namespace

class TestIcons : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Dark text, as on a default desktop, so "drawn" and "transparent"
        // are told apart by alpha alone.
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        QApplication::setPalette(palette);
    }

    void codeTable_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("picture");
        const int pairs[][2] = { { 0, 0 }, { 10, 1 }, { 21, 2 }, { 22, 3 }, { 23, 4 }, { 30, 5 },
            { 41, 6 }, { 43, 7 }, { 44, 9 }, { 51, 10 }, { 52, 8 }, { 61, 11 }, { 62, 12 },
            { 63, 13 }, { 81, 16 }, { 83, 15 }, { 90, 18 }, { 92, 17 }, { 93, 19 }, { 100, 14 } };
        for (const auto &pair : pairs)
            QTest::addRow("code %d", pair[0]) << pair[0] << pair[1];
    }
    void codeTable()
    {
        QFETCH(int, code);
        QFETCH(int, picture);
        QCOMPARE(weatherPictureIndex(code), picture);
    }

    void unknownCodesNeverShowBusy_data()
    {
        QTest::addColumn<int>("code");
        for (int code : { -1, 1, 9, 11, 20, 24, 31, 40, 42, 45, 50, 53, 60, 64, 80, 82, 84, 91, 94,
                 99, 101, 200, -65536, 2147483647, int(-2147483647 - 1) })
            QTest::addRow("code %d", code) << code;
    }
    void unknownCodesNeverShowBusy()
    {
        QFETCH(int, code);
        // The picture after the busy one (20), of its own for codes the
        // site never sends.
        QCOMPARE(weatherPictureIndex(code), 21);
    }

    void everyCodeFromMinusTenToTwoHundredAvoidsBusy()
    {
        QSet<int> shown;
        for (int code = -10; code <= 200; ++code) {
            const int picture = weatherPictureIndex(code);
            QVERIFY2(picture != BusyPictureIndex, qPrintable(QString::number(code)));
            shown.insert(picture);
        }
        // Each of the twenty condition pictures belongs to exactly one code.
        QCOMPARE(shown.size(), 21);
    }

    void resourcesLoadFromThisExecutable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("program icon") << programIconPath() << QSize(16, 16);
        QTest::newRow("refresh") << refreshPicturePath() << QSize(16, 16);
        QTest::newRow("exit") << exitPicturePath() << QSize(16, 16);
        QTest::newRow("about banner") << aboutBannerPicturePath() << QSize(300, 75);
        QTest::newRow("about maps") << aboutMapsPicturePath() << QSize(468, 60);
        for (int index = 0; index < kConditionPictureCount; ++index)
            QTest::addRow("condition %d", index) << conditionPicturePath(index) << QSize(16, 16);
    }
    void resourcesLoadFromThisExecutable()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QVERIFY2(QFile::exists(path), qPrintable(path));
        const QImage image = renderPicture(path, size);
        QCOMPARE(image.size(), size);
        // Something is drawn, and not as a filled square.
        const int drawn = opaquePixels(image);
        QVERIFY2(drawn > size.width() * size.height() / 8, qPrintable(path));
    }

    void windowPicturesHaveTheirSizes()
    {
        QCOMPARE(aboutBannerPicture().size(), QSize(300, 75));
        QCOMPARE(aboutMapsPicture().size(), QSize(468, 60));
        const QPixmap sharp = aboutBannerPicture(2.0);
        QCOMPARE(sharp.size(), QSize(600, 150));
        QCOMPARE(sharp.deviceIndependentSize(), QSizeF(300, 75));
        for (const QIcon &icon : { programIcon(), refreshIcon(), exitIcon() }) {
            QVERIFY(!icon.isNull());
            QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
            QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
        }
        QVERIFY(programIcon().availableSizes().contains(QSize(256, 256)));
    }

    void conditionPicturesHaveEveryTraySize()
    {
        const QList<QIcon> pictures = conditionPictures();
        QCOMPARE(pictures.size(), 22);
        for (const QIcon &icon : pictures) {
            for (int size : { 16, 22, 24, 32, 48, 64 })
                QVERIFY(icon.availableSizes().contains(QSize(size, size)));
        }
        // The busy and the unknown pictures differ from each other and from
        // the clear-sky picture.
        const auto at16 = [&](int i) { return pictures.at(i).pixmap(16).toImage(); };
        QVERIFY(at16(BusyPictureIndex) != at16(kUnknownPictureIndex));
        QVERIFY(at16(BusyPictureIndex) != at16(0));
        QVERIFY(at16(kUnknownPictureIndex) != at16(0));
    }

    void temperatureText_data()
    {
        QTest::addColumn<int>("temperature");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << QStringLiteral("0°");
        QTest::newRow("positive") << 25 << QStringLiteral("25°");
        QTest::newRow("negative") << -12 << QStringLiteral("-12°");
        QTest::newRow("minus one") << -1 << QStringLiteral("-1°");
        QTest::newRow("never fetched") << -65536 << QStringLiteral("?°");
    }
    void temperatureText()
    {
        QFETCH(int, temperature);
        QFETCH(QString, text);
        QCOMPARE(temperatureIconText(temperature), text);
    }

    void temperatureBitmapIsTransparentAroundTheDigits_data()
    {
        QTest::addColumn<int>("temperature");
        QTest::addColumn<int>("size");
        for (int size : { 16, 22, 24, 32, 48, 64 }) {
            QTest::addRow("7 at %d", size) << 7 << size;
            QTest::addRow("-12 at %d", size) << -12 << size;
            QTest::addRow("38 at %d", size) << 38 << size;
        }
    }
    void temperatureBitmapIsTransparentAroundTheDigits()
    {
        QFETCH(int, temperature);
        QFETCH(int, size);
        const QImage image = renderTemperatureBitmap(temperature, size);
        QCOMPARE(image.size(), QSize(size, size));
        QVERIFY(image.hasAlphaChannel());
        QVERIFY(!anyAquaLeft(image));
        // The corners are background; the digits are there.
        QCOMPARE(qAlpha(image.pixel(0, size - 1)), 0);
        QCOMPARE(qAlpha(image.pixel(size - 1, size - 1)), 0);
        const int drawn = opaquePixels(image);
        QVERIFY2(drawn > size * size / 20, qPrintable(QString::number(drawn)));
        // Not a filled square (at 16 px the outline around each stroke
        // takes room of its own).
        QVERIFY(drawn < size * size * (size == 16 ? 3 : 2) / 4);
    }

    void smallBitmapStartsAtTheTopLeftInPlainPixels()
    {
        const QImage image = renderTemperatureBitmap(8, 16);
        // Row 0 is the gap above the text: only the outline of its top.
        QSet<int> textColumns;
        for (int x = 0; x < 16; ++x)
            QVERIFY(image.pixel(x, 0) != qRgb(0, 0, 0));
        // No smoothing: every pixel is background, the text colour or the
        // outline's white, and the white lies next to the text.
        int text = 0, outline = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const QRgb p = image.pixel(x, y);
                QVERIFY(qAlpha(p) == 0 || p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255));
                if (p == qRgb(0, 0, 0)) {
                    ++text;
                    textColumns.insert(x);
                }
                if (p == qRgb(255, 255, 255)) {
                    ++outline;
                    const auto black = [&](int dx, int dy) {
                        return QRect(0, 0, 16, 16).contains(x + dx, y + dy)
                            && image.pixel(x + dx, y + dy) == qRgb(0, 0, 0);
                    };
                    bool touches = false;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            touches = touches || black(dx, dy);
                    QVERIFY(touches);
                }
            }
        QVERIFY(text > 10);
        QVERIFY(outline > text);
        // The text begins at the left edge (within the glyph's side bearing).
        QVERIFY(!textColumns.isEmpty());
        QVERIFY(*std::min_element(textColumns.begin(), textColumns.end()) <= 1);
    }

    void smallBitmapReadsOnAnyPanel_data()
    {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("panel");
        for (const QColor &text :
            { QColor(Qt::black), QColor(Qt::white), QColor(0x30, 0x30, 0x30) })
            for (const QColor &panel : { QColor(Qt::black), QColor(Qt::white),
                     QColor(0x80, 0x80, 0x80), QColor(0x34, 0x65, 0xa4) })
                QTest::addRow("%s on %s", qPrintable(text.name()), qPrintable(panel.name()))
                    << text << panel;
    }
    void smallBitmapReadsOnAnyPanel()
    {
        QFETCH(QColor, text);
        QFETCH(QColor, panel);
        QPalette palette = QApplication::palette();
        const QPalette original = palette;
        palette.setColor(QPalette::WindowText, text);
        QApplication::setPalette(palette);
        const QImage image = renderTemperatureBitmap(25, 16);
        QApplication::setPalette(original);
        // The picture over the panel: pixels whose luminance stands off the
        // panel's by a third of the range or more.
        QImage shown(16, 16, QImage::Format_RGB32);
        shown.fill(panel);
        QPainter(&shown).drawImage(0, 0, image);
        const auto luminance
            = [](QRgb p) { return 0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p); };
        int standing = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                standing += qAbs(luminance(shown.pixel(x, y)) - luminance(panel.rgb())) >= 85;
        QVERIFY2(standing >= 20, qPrintable(QString::number(standing)));
    }

    void smallBitmapCutsTheTextAtTheRightEdge()
    {
        // "-12°" is wider than 16 px: the minus and the digits show from the
        // left edge and the picture is drawn right up to its last column.
        const QImage cut = renderTemperatureBitmap(-12, 16);
        const QSet<int> columns = inkColumns(cut);
        QVERIFY(columns.contains(15) || columns.contains(14));
        // The same text on a wide canvas runs on past 16 px: something was
        // really lost.
        const QImage one = renderTemperatureBitmap(1, 16);
        QVERIFY(inkColumns(one).size() < columns.size());
    }

    void largerSizesHoldTheWholeText_data()
    {
        QTest::addColumn<int>("temperature");
        QTest::addColumn<int>("widthPercent"); // the least share of the width the ink spans
        QTest::newRow("-12") << -12 << 75;
        QTest::newRow("25") << 25 << 75;
        QTest::newRow("100") << 100 << 75;
        QTest::newRow("-1") << -1 << 50;
        QTest::newRow("0") << 0 << 40;
        QTest::newRow("never fetched") << -65536 << 30;
    }
    void largerSizesHoldTheWholeText()
    {
        QFETCH(int, temperature);
        QFETCH(int, widthPercent);
        for (int size : { 22, 24, 32, 48, 64 }) {
            const QImage image = renderTemperatureBitmap(temperature, size);
            // Nothing touches the edges: the whole text is inside.
            QCOMPARE(opaquePixels(image, QRect(0, 0, size, 1)), 0);
            QCOMPARE(opaquePixels(image, QRect(0, size - 1, size, 1)), 0);
            QCOMPARE(opaquePixels(image, QRect(0, 0, 1, size)), 0);
            QCOMPARE(opaquePixels(image, QRect(size - 1, 0, 1, size)), 0);
            // And it is large.
            const QSet<int> columns = inkColumns(image);
            const int left = *std::min_element(columns.begin(), columns.end());
            const int right = *std::max_element(columns.begin(), columns.end());
            QVERIFY2(
                (right - left + 1) * 100 >= size * widthPercent, qPrintable(QString::number(size)));
        }
    }

    void digitsKeepOneHeight()
    {
        // "7°" is not drawn larger than "25°" (within the glyphs' own
        // overshoot; fitted to the width alone it would be a third taller).
        const auto inkHeight = [](const QImage &image) {
            int top = image.height(), bottom = -1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) > 128) {
                        top = qMin(top, y);
                        bottom = qMax(bottom, y);
                    }
            return bottom - top + 1;
        };
        for (int size : { 32, 64 }) {
            const int one = inkHeight(renderTemperatureBitmap(7, size));
            const int two = inkHeight(renderTemperatureBitmap(25, size));
            QVERIFY2(qAbs(one - two) <= size / 16,
                qPrintable(QStringLiteral("%1 %2").arg(one).arg(two)));
        }
    }

    void differentTemperaturesDrawDifferently()
    {
        QVERIFY(renderTemperatureBitmap(12, 16) != renderTemperatureBitmap(-12, 16));
        QVERIFY(renderTemperatureBitmap(12, 32) != renderTemperatureBitmap(13, 32));
    }

    void temperatureIconHasEveryTraySize()
    {
        const QIcon icon = renderTemperatureIcon(-12);
        for (int size : { 16, 22, 24, 32, 48, 64 }) {
            QVERIFY(icon.availableSizes().contains(QSize(size, size)));
            QCOMPARE(icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32),
                renderTemperatureBitmap(-12, size).convertToFormat(QImage::Format_ARGB32));
        }
    }
};

QTEST_MAIN(TestIcons)
#include "test_icons.moc"
