/*
 * Tests a JPEG decoder through its file, memory and row-by-row entry points, and through a check
 * that keeps no picture. Test pictures come from an external encoder or straight from libjpeg; the
 * results are held against djpeg's output, against another entry point's output or against colours
 * worked out by hand. Spoiled files and forged headers must end in a Failure with a known message,
 * never in a picture. The file-based tests share one scratch folder and write their inputs there
 * before decoding them.
 */
#include "base/failure.h"
#include "pictures/jpegimage.h"
#include "pictures/picturefiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

using namespace lumora;
using namespace lumora::test;

namespace {

// How a good file is spoiled for the failure rows.
enum Damage {
    CutInHalf,
    CutProgressive,
    CutInHeaders,
    CutEndMarker,
    MarkerInData,
    HugeSize,
    Junk,
    PngBytes,
    Empty,
    // This value and the next spoil the path rather than the bytes, so they have no content to
    // write or to hand to checkJpeg.
    Missing,
    Folder,
};

// A JPEG written with libjpeg; fill(y, row) gives each row's samples.
QByteArray compressJpeg(int width, int height, int components, J_COLOR_SPACE input,
    J_COLOR_SPACE stored, const std::function<void(int, uchar *)> &fill)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The standard handler ends the process on a libjpeg error, so callers must pass a size and
    // colour spaces the library can write.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = input;
    // The defaults are derived from in_color_space, so it has to be set before this call; the
    // stored colour space and the quality override them and have to come after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, stored);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // One row buffer serves the whole picture: fill must overwrite all width * components samples,
    // or the previous row's values stay in it.
    std::vector<uchar> row(size_t(width) * size_t(components));
    while (cinfo.next_scanline < cinfo.image_height) {
        fill(int(cinfo.next_scanline), row.data());
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Finishing flushes the last bytes and sets the final buffer and size, so neither may be read
    // before this.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char *>(buffer), qsizetype(size));
    // The library allocated this buffer with malloc and jpeg_destroy_compress leaves it alone; the
    // QByteArray above already holds a copy.
    std::free(buffer);
    return bytes;
}

// A CMYK (or YCCK) JPEG of four flat quadrants, written with libjpeg the way
// Adobe programs write them (the library adds the Adobe marker).
QByteArray cmykJpeg(J_COLOR_SPACE space, const uchar (&quadrants)[4][4])
{
    // Halves of 16 pixels end on the borders of JPEG's coding blocks, so no block mixes two
    // colours. The quadrants run left to right, then down: x = 20, y = 5 gives 0 * 2 + 1, quadrant
    // 1.
    constexpr int side = 32;
    return compressJpeg(side, side, 4, JCS_CMYK, space, [&](int y, uchar *row) {
        for (int x = 0; x < side; ++x)
            std::memcpy(row + x * 4, quadrants[(y >= side / 2) * 2 + (x >= side / 2)], 4);
    });
}

// A flat grey JPEG of the given size.
QByteArray greyJpeg(int width, int height)
{
    return compressJpeg(width, height, 1, JCS_GRAYSCALE, JCS_GRAYSCALE,
        [&](int, uchar *row) { std::memset(row, 128, size_t(width)); });
}

} // namespace

class TestJpegImage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The shared rows must define the columns width, height and switches, which the test fetches.
    void decodesLikeDjpeg_data() { addJpegKindRows(); }
    void decodesLikeDjpeg();
    void memoryAndFileAgree();
    void failsCleanly_data();
    void failsCleanly();
    void toleratesHarmlessWarnings();
    void cmyk_data();
    void cmyk();
    void bgrRowsWhereAsked();
    void rgb32LikeRgb_data();
    void rgb32LikeRgb();
    void sizeLimits_data();
    void sizeLimits();

private:
    // One folder for the whole run: rows of the same test write over each other's files, so a test
    // must write its input before reading it.
    QTemporaryDir m_dir;
};

// JPEG loses detail, so the source picture is no exact yardstick. The same file is decoded by
// djpeg too, and the two results must show no difference.
void TestJpegImage::decodesLikeDjpeg()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QStringList, switches);
    const QString path = m_dir.filePath(QStringLiteral("picture.jpg"));
    QVERIFY(writeJpeg(path, makeTestPicture(width, height), switches));

    const DecodedImage ours = decodeJpegFile(path);
    const std::optional<DecodedImage> reference = djpegPicture(path);
    QVERIFY(reference);
    QCOMPARE(ours.width, width);
    QCOMPARE(ours.height, height);
    const QString difference = firstDifference(ours, *reference);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestJpegImage::memoryAndFileAgree()
{
    const QString path = m_dir.filePath(QStringLiteral("same.jpg"));
    QVERIFY(writeJpeg(path, makeTestPicture(120, 80, 7)));
    const DecodedImage fromFile = decodeJpegFile(path);
    const DecodedImage fromMemory = decodeJpeg(readAll(path));
    QCOMPARE(fromMemory.width, fromFile.width);
    QCOMPARE(fromMemory.height, fromFile.height);
    QVERIFY(fromMemory.rgb == fromFile.rgb);
}

void TestJpegImage::failsCleanly_data()
{
    QTest::addColumn<int>("damage");
    // Compared as a prefix, so a row may give just the start of the message.
    QTest::addColumn<QString>("message");

    QTest::newRow("cut in half") << int(CutInHalf) << QStringLiteral("Premature end of JPEG file");
    QTest::newRow("progressive cut at 70%")
        << int(CutProgressive) << QStringLiteral("Premature end of JPEG file");
    QTest::newRow("cut in the headers")
        << int(CutInHeaders) << QStringLiteral("Premature end of JPEG file");
    QTest::newRow("end marker missing")
        << int(CutEndMarker) << QStringLiteral("Premature end of JPEG file");
    QTest::newRow("end marker inside the data")
        << int(MarkerInData) << QStringLiteral("Corrupt JPEG data: premature end of data segment");
    QTest::newRow("hostile size") << int(HugeSize)
                                  << QStringLiteral("JPEG picture too large (30000 x 612 pixels)");
    QTest::newRow("not a jpeg") << int(Junk)
                                << QStringLiteral("Not a JPEG file: starts with 0x6e 0x6f");
    QTest::newRow("png") << int(PngBytes)
                         << QStringLiteral("Not a JPEG file: starts with 0x89 0x50");
    QTest::newRow("empty") << int(Empty) << QStringLiteral("Empty input file");
    QTest::newRow("missing") << int(Missing) << QStringLiteral("Cannot open file");
    QTest::newRow("a folder") << int(Folder) << QStringLiteral("Cannot open file");
}

void TestJpegImage::failsCleanly()
{
    QFETCH(int, damage);
    QFETCH(QString, message);

    const QString good = m_dir.filePath(QStringLiteral("good.jpg"));
    // Just one row asks for a progressive file. HugeSize depends on the baseline form, because it
    // looks for the frame marker ff c0, where a progressive file has ff c2.
    QVERIFY(writeJpeg(good, makeTestPicture(840, 612),
        damage == CutProgressive ? QStringList { QStringLiteral("-progressive") } : QStringList()));
    const QByteArray bytes = readAll(good);
    QByteArray spoiled;
    QString path = m_dir.filePath(QStringLiteral("spoiled.jpg"));
    switch (Damage(damage)) {
    case CutInHalf:
        spoiled = bytes.left(bytes.size() / 2);
        break;
    case CutProgressive:
        // A progressive file sends a coarse whole picture first and refines it, so a cut one could
        // still fill the frame with pixels; it must be refused all the same.
        spoiled = bytes.left(bytes.size() * 7 / 10);
        break;
    case CutInHeaders:
        spoiled = bytes.left(300);
        break;
    case CutEndMarker:
        // Makes sure that the two bytes chopped off next are the end marker and not picture data.
        QVERIFY(bytes.endsWith("\xff\xd9"));
        spoiled = bytes.chopped(2);
        break;
    case MarkerInData:
        // The file is formally closed here, so the decoder meets a marker where data should be,
        // not the end of the input; hence a different message from the plain cuts.
        spoiled = bytes.left(bytes.size() / 2) + "\xff\xd9";
        break;
    case HugeSize: {
        spoiled = bytes;
        const qsizetype sof = spoiled.indexOf("\xff\xc0");
        QVERIFY(sof > 0);
        // 30000 is 0x7530, so the bytes become 0x75 and 0x30. The height before them stays 612,
        // which the expected message repeats.
        spoiled[sof + 7] = char(30000 >> 8); // width, big-endian after length and precision
        spoiled[sof + 8] = char(30000 & 0xff);
        break;
    }
    case Junk:
        spoiled = "not a jpeg at all, just some text";
        break;
    case PngBytes:
        // The length is given because the literal contains zero bytes: 8 of signature, 4 of chunk
        // length and 4 of chunk name make 16.
        spoiled = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        break;
    case Empty:
        break;
    case Missing:
        path = m_dir.filePath(QStringLiteral("never-written.jpg"));
        break;
    case Folder:
        path = m_dir.path();
        break;
    }
    // A missing file has to stay unwritten, and a folder cannot be written as a file. The Empty
    // row does pass here and creates a file of no bytes.
    if (damage != Missing && damage != Folder)
        QVERIFY(writeAll(path, spoiled));

    try {
        const DecodedImage image = decodeJpegFile(path);
        QFAIL(qPrintable(
            QStringLiteral("decoded a %1 x %2 picture").arg(image.width).arg(image.height)));
    } catch (const Failure &failure) {
        QVERIFY2(failure.message().startsWith(message), qPrintable(failure.message()));
    }
    // The check that keeps no picture refuses the same bytes for the same reason.
    if (damage == Missing || damage == Folder)
        return;
    try {
        checkJpeg(spoiled);
        QFAIL("the check passed a spoiled file");
    } catch (const Failure &failure) {
        QVERIFY2(failure.message().startsWith(message), qPrintable(failure.message()));
    }
}

// Stray bytes between the data and the end marker lose nothing: the picture
// comes out whole, as djpeg makes it.
void TestJpegImage::toleratesHarmlessWarnings()
{
    const QString path = m_dir.filePath(QStringLiteral("stray.jpg"));
    QVERIFY(writeJpeg(path, makeTestPicture(64, 64, 3)));
    QByteArray bytes = readAll(path);
    // Two bytes from the end is just before the end marker. The explicit 3 is needed, since as a C
    // string the zeros would count as empty.
    bytes.insert(bytes.size() - 2, "\x00\x00\x00", 3);
    QVERIFY(writeAll(path, bytes));
    const std::optional<DecodedImage> reference = djpegPicture(path);
    QVERIFY(reference);
    const DecodedImage ours = decodeJpegFile(path);
    QVERIFY(firstDifference(ours, *reference).isEmpty());
}

void TestJpegImage::cmyk_data()
{
    QTest::addColumn<int>("space");
    QTest::newRow("CMYK") << int(JCS_CMYK);
    QTest::newRow("YCCK") << int(JCS_YCCK);
}

void TestJpegImage::cmyk()
{
    QFETCH(int, space);
    // Stored the Adobe way: 255 is no ink. White, cyan, black, dark red.
    const uchar stored[4][4] = {
        { 255, 255, 255, 255 },
        { 0, 255, 255, 255 },
        { 255, 255, 255, 0 },
        { 255, 0, 0, 128 },
    };
    // Each colour is its stored ink value scaled by the stored black: dark red gives 255 * 128 /
    // 255 = 128 for red and 0 * 128 / 255 = 0 for the other two.
    const int expected[4][3] = { { 255, 255, 255 }, { 0, 255, 255 }, { 0, 0, 0 }, { 128, 0, 0 } };

    const DecodedImage image = decodeJpeg(cmykJpeg(J_COLOR_SPACE(space), stored));
    QCOMPARE(image.width, 32);
    QCOMPARE(image.height, 32);
    for (int q = 0; q < 4; ++q) {
        // The centre of a quadrant, 8 pixels from its edges, where neighbouring colours do not
        // bleed in. Quadrant 1 gives x = 24, y = 8, so byte (8 * 32 + 24) * 3 = 840.
        const int x = (q % 2) * 16 + 8, y = (q / 2) * 16 + 8;
        const auto *pixel
            = reinterpret_cast<const uchar *>(image.rgb.constData()) + (y * 32 + x) * 3;
        // A difference of up to 4 is allowed for the rounding of lossy compression and colour
        // conversion.
        for (int c = 0; c < 3; ++c)
            QVERIFY2(std::abs(pixel[c] - expected[q][c]) <= 4,
                qPrintable(
                    QStringLiteral("quadrant %1 channel %2: %3").arg(q).arg(c).arg(pixel[c])));
    }
}

void TestJpegImage::bgrRowsWhereAsked()
{
    const QString path = m_dir.filePath(QStringLiteral("bgr.jpg"));
    QVERIFY(writeJpeg(path, makeTestPicture(40, 30, 5)));
    const QByteArray bytes = readAll(path);
    const DecodedImage rgb = decodeJpeg(bytes);

    // Rows bottom-up in a buffer of our own, BGR.
    QByteArray buffer;
    int width = 0, height = 0;
    QList<int> order;
    // The first callback receives the size and makes room; the second names the place for row y.
    // The size must come first, because the row addresses depend on width, height and the resized
    // buffer.
    decodeJpegRows(bytes, ChannelOrder::Bgr,
        { [&](int w, int h) {
             width = w;
             height = h;
             buffer.resize(qsizetype(w) * h * 3);
         },
            [&](int y) {
                order << y;
                // Row 0 goes last in memory: (30 - 1 - 0) * 40 * 3 = byte 3480, and row 29 goes to
                // byte 0.
                return reinterpret_cast<uchar *>(buffer.data())
                    + qsizetype(height - 1 - y) * width * 3;
            } });
    QCOMPARE(width, 40);
    QCOMPARE(height, 30);
    // Together with the loop below this proves that the rows are asked for once each, from the top
    // down.
    QCOMPARE(order.size(), 30);
    for (int i = 0; i < order.size(); ++i)
        QCOMPARE(order[i], i);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const qsizetype top = (qsizetype(y) * width + x) * 3;
            const qsizetype bottom = (qsizetype(height - 1 - y) * width + x) * 3;
            // Blue and red change places and green stays. For the top left pixel, buffer byte 3480
            // must equal byte 2 of the RGB picture.
            QCOMPARE(buffer[bottom], rgb.rgb[top + 2]);
            QCOMPARE(buffer[bottom + 1], rgb.rgb[top + 1]);
            QCOMPARE(buffer[bottom + 2], rgb.rgb[top]);
        }
    }
}

// Four bytes a pixel for Qt's RGB32: the same colours as RGB, opaque, from
// colour, grey and CMYK files alike; such files pass the check too.
void TestJpegImage::rgb32LikeRgb_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    const QString path = m_dir.filePath(QStringLiteral("colour.jpg"));
    QVERIFY(writeJpeg(path, makeTestPicture(40, 30, 5)));
    QTest::newRow("colour") << readAll(path);
    QTest::newRow("grey") << greyJpeg(24, 16);
    const uchar stored[4][4] = { { 255, 255, 255, 255 }, { 0, 255, 255, 255 }, { 255, 255, 255, 0 },
        { 255, 0, 0, 128 } };
    QTest::newRow("CMYK") << cmykJpeg(JCS_CMYK, stored);
}

void TestJpegImage::rgb32LikeRgb()
{
    QFETCH(QByteArray, jpeg);
    const DecodedImage rgb = decodeJpeg(jpeg);
    QVector<quint32> words;
    int width = 0;
    decodeJpegRows(jpeg, ChannelOrder::Rgb32,
        { [&](int w, int h) {
             width = w;
             words.resize(qsizetype(w) * h);
         },
            [&](int y) {
                return reinterpret_cast<uchar *>(words.data() + qsizetype(y) * width);
            } });
    QCOMPARE(width, rgb.width);
    const auto *expected = reinterpret_cast<const uchar *>(rgb.rgb.constData());
    for (qsizetype i = 0; i < words.size(); ++i, expected += 3) {
        // Built as a number, so the comparison holds for either byte order: red 10, green 20, blue
        // 30 gives 0xff0a141e.
        const quint32 word
            = 0xff000000u | quint32(expected[0]) << 16 | quint32(expected[1]) << 8 | expected[2];
        if (words[i] != word)
            QFAIL(qPrintable(QStringLiteral("pixel %1: %2, not %3")
                                 .arg(i)
                                 .arg(words[i], 8, 16, QLatin1Char('0'))
                                 .arg(word, 8, 16, QLatin1Char('0'))));
    }
    // The check reports a bad file by throwing, so merely returning is a pass.
    checkJpeg(jpeg);
}

void TestJpegImage::sizeLimits_data()
{
    // Up to 4096 on a side and 2048 x 2048 pixels in all; the site's maps
    // are 840 x 612.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("decoded");
    QTest::newRow("the site's map") << 840 << 612 << true;
    // 4096 * 1024 is 4194304, the same as 2048 * 2048, so this row and the next sit on the side
    // limit and the pixel limit at once.
    QTest::newRow("widest allowed") << 4096 << 1024 << true;
    QTest::newRow("tallest allowed") << 1024 << 4096 << true;
    QTest::newRow("most pixels allowed") << 2048 << 2048 << true;
    // Just 65552 pixels, so the side limit alone must refuse it. 2048 x 2049 below is the opposite
    // case: both sides are allowed and the total is 2048 pixels over.
    QTest::newRow("one column too wide") << 4097 << 16 << false;
    QTest::newRow("one row too tall") << 16 << 4097 << false;
    QTest::newRow("one row too many pixels") << 2048 << 2049 << false;
    QTest::newRow("6000 x 6000") << 6000 << 6000 << false;
    // The product is 4290250000, more than a signed 32-bit integer holds, so a pixel count kept in
    // one would overflow.
    QTest::newRow("largest header") << 65500 << 65500 << false;
}

void TestJpegImage::sizeLimits()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, decoded);
    QByteArray bytes;
    if (decoded) {
        bytes = greyJpeg(width, height);
    } else {
        // Only the header's claim matters: it is refused before any pixel.
        bytes = greyJpeg(16, 16);
        const qsizetype sof = bytes.indexOf("\xff\xc0");
        QVERIFY(sof > 0);
        // The height comes before the width, high byte first: 4097 is 0x1001, stored as 0x10 and
        // 0x01.
        bytes[sof + 5] = char(height >> 8); // after marker, length and precision
        bytes[sof + 6] = char(height & 0xff);
        bytes[sof + 7] = char(width >> 8);
        bytes[sof + 8] = char(width & 0xff);
    }
    try {
        const DecodedImage image = decodeJpeg(bytes);
        QVERIFY2(decoded, "a picture over the limits was decoded");
        QCOMPARE(image.width, width);
        QCOMPARE(image.height, height);
        // Three bytes a pixel without row padding, even though the file itself is grey.
        QCOMPARE(image.rgb.size(), qsizetype(width) * height * 3);
    } catch (const Failure &failure) {
        QVERIFY2(!decoded, qPrintable(failure.message()));
        // Compared in full, so width and height swapped in the message would show in the rows
        // where they differ.
        QCOMPARE(failure.message(),
            QStringLiteral("JPEG picture too large (%1 x %2 pixels)").arg(width).arg(height));
    }
}

// Runs without a GUI application object, so the tests need no display.
QTEST_GUILESS_MAIN(TestJpegImage)
#include "test_jpegimage.moc"
