/*
 * Checks 24-bit bitmaps made from JPEG files against djpeg's output and against a byte sequence
 * written out by hand, then checks that failures throw Failure and leave existing files alone.
 * Inputs are encoded by cjpeg during the run, so both command line tools are needed. Header fields
 * and padding are checked on the raw bytes, while pixels are compared after both bitmaps are read
 * back. Tests that list a folder's contents create their own, since the shared one collects files
 * from other tests.
 */
#include "base/failure.h"
#include "pictures/bmpwriter.h"
#include "pictures/picturefiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace lumora;
using namespace lumora::test;

namespace {

// Reads at any alignment, as BMP fields need: the file size starts at offset 2. There is no bounds
// check, so four bytes must exist from the offset on.
quint32 at32(const QByteArray &b, int offset)
{
    return qFromLittleEndian<quint32>(b.constData() + offset);
}
quint16 at16(const QByteArray &b, int offset)
{
    return qFromLittleEndian<quint16>(b.constData() + offset);
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for its namesake.
class TestBmpWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesDjpeg_data() { addJpegKindRows(); }
    void matchesDjpeg();
    void exactBytes();
    void encodeAgreesWithConversion();
    void failedConversionKeepsOldFile_data();
    void failedConversionKeepsOldFile();
    void unwritableTarget();
    void readBmpRejectsJunk();

private:
    // Lives as long as the test object. Rows of matchesDjpeg reuse the same file names here, each
    // overwriting the files of the row before.
    QTemporaryDir m_dir;
};

// The bitmap holds, pixel for pixel, what libjpeg-turbo's own djpeg writes
// for the same file; the headers are those of a 24-bit bottom-up bitmap.
void TestBmpWriter::matchesDjpeg()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QStringList, switches);
    const QString jpeg = m_dir.filePath(QStringLiteral("map.jpg"));
    const QString ours = m_dir.filePath(QStringLiteral("tmp.bmp"));
    const QString theirs = m_dir.filePath(QStringLiteral("djpeg.bmp"));
    QVERIFY(writeJpeg(jpeg, makeTestPicture(width, height, 11), switches));
    QVERIFY(runProgram(QStringLiteral("djpeg"),
        { QStringLiteral("-bmp"), QStringLiteral("-outfile"), theirs, jpeg }));

    convertJpegFileToBmp(jpeg, ours);

    const QByteArray b = readAll(ours);
    // Rows are rounded up to a multiple of four bytes: width 35 needs 105 and takes 108, width 2
    // needs 6 and takes 8.
    const int stride = (width * 3 + 3) / 4 * 4;
    QCOMPARE(b.left(2), QByteArray("BM"));
    QCOMPARE(at32(b, 2), quint32(b.size()));
    // Pixels start after the 14-byte file header and the 40-byte info header.
    QCOMPARE(at32(b, 10), 54u);
    QCOMPARE(at32(b, 14), 40u);
    QCOMPARE(qint32(at32(b, 18)), width);
    QCOMPARE(qint32(at32(b, 22)), height); // positive: bottom-up
    QCOMPARE(at16(b, 26), quint16(1));
    QCOMPARE(at16(b, 28), quint16(24)); // a grayscale file too
    QCOMPARE(at32(b, 30), 0u);
    QCOMPARE(at32(b, 34), quint32(stride * height));
    // Resolution in pixels per metre, about 72 dpi.
    QCOMPARE(at32(b, 38), 2835u);
    QCOMPARE(at32(b, 42), 2835u);
    QCOMPARE(at32(b, 46), 0u);
    // Must hold before the loop below, which indexes up to the last byte of the last row.
    QCOMPARE(b.size(), 54 + stride * height);
    // Padding is not part of a DecodedImage, so the pixel comparison further down cannot cover it.
    // For width 2 this looks at bytes 6 and 7 of each row; for width 840 there are none.
    for (int y = 0; y < height; ++y) {
        for (int pad = width * 3; pad < stride; ++pad)
            QCOMPARE(b[54 + y * stride + pad], '\0');
    }

    // Whole files are not compared, because djpeg writes grayscale pictures as 8-bit palette
    // bitmaps while ours stay 24-bit.
    const DecodedImage reference = readBmpFile(theirs);
    const QString difference = firstDifference(readBmp(b), reference);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestBmpWriter::exactBytes()
{
    // 2 x 2, top row red and green, bottom row blue and white.
    DecodedImage image;
    image.width = 2;
    image.height = 2;
    image.rgb = QByteArray::fromHex("ff0000 00ff00 0000ff ffffff");
    // Numbers are little-endian: 46 hex is 70 bytes in all, 54 of headers plus two rows of 8, and
    // 10 hex is the 16 bytes of pixel data.
    const QByteArray expected = QByteArray::fromHex("424d"
                                                    "46000000"
                                                    "00000000"
                                                    "36000000"
                                                    "28000000"
                                                    "02000000"
                                                    "02000000"
                                                    "0100"
                                                    "1800"
                                                    "00000000"
                                                    "10000000"
                                                    "130b0000"
                                                    "130b0000"
                                                    "00000000"
                                                    "00000000"
                                                    // bottom row first, BGR, two bytes of padding
                                                    "ff0000"
                                                    "ffffff"
                                                    "0000"
                                                    "0000ff"
                                                    "00ff00"
                                                    "0000");
    // Comparing as hex makes a mismatch readable in the test output.
    QCOMPARE(encodeBmp(image).toHex(), expected.toHex());

    const QString path = m_dir.filePath(QStringLiteral("small.bmp"));
    writeBmpFile(path, image);
    QCOMPARE(readAll(path).toHex(), expected.toHex());
    const DecodedImage back = readBmpFile(path);
    QCOMPARE(back.width, 2);
    QCOMPARE(back.height, 2);
    QCOMPARE(back.rgb.toHex(), image.rgb.toHex());
}

// Converting file to file must give the same bytes as decoding into memory and encoding that.
// Width 61 takes 183 bytes a row, so one byte of padding is involved.
void TestBmpWriter::encodeAgreesWithConversion()
{
    const QString jpeg = m_dir.filePath(QStringLiteral("agree.jpg"));
    const QString converted = m_dir.filePath(QStringLiteral("converted.bmp"));
    QVERIFY(writeJpeg(jpeg, makeTestPicture(61, 33, 4)));
    convertJpegFileToBmp(jpeg, converted);
    QVERIFY(readAll(converted) == encodeBmp(decodeJpegFile(jpeg)));
}

void TestBmpWriter::failedConversionKeepsOldFile_data()
{
    // Holds a tag that selects the case, not the file's content. A value other than the two the
    // test looks for creates no source file.
    QTest::addColumn<QByteArray>("jpeg");
    QTest::newRow("truncated") << QByteArray("truncated");
    QTest::newRow("not a jpeg") << QByteArray("junk");
    QTest::newRow("missing") << QByteArray();
}

// Nothing is written unless the picture decoded whole, and no temporary file
// is left behind.
void TestBmpWriter::failedConversionKeepsOldFile()
{
    QFETCH(QByteArray, jpeg);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("map.jpg"));
    const QString target = dir.filePath(QStringLiteral("tmp.bmp"));
    if (jpeg == "truncated") {
        QVERIFY(writeJpeg(source, makeTestPicture(100, 100)));
        // Only the tail is lost, so the headers still parse and the error shows up in the image
        // data.
        QVERIFY(writeAll(source, readAll(source).chopped(200)));
    } else if (jpeg == "junk") {
        QVERIFY(writeAll(source, "<html>Not found</html>"));
    }
    QVERIFY(writeAll(target, "the previous bitmap"));

    QVERIFY_THROWS_EXCEPTION(Failure, convertJpegFileToBmp(source, target));
    QCOMPARE(readAll(target), QByteArray("the previous bitmap"));
    // Hidden files are listed so that a leftover temporary file with a dot name is noticed too.
    // Names come back sorted, which the expected lists rely on.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left,
        (jpeg.isEmpty() ? QStringList { QStringLiteral("tmp.bmp") }
                        : QStringList { QStringLiteral("map.jpg"), QStringLiteral("tmp.bmp") }));
}

void TestBmpWriter::unwritableTarget()
{
    QTemporaryDir dir;
    const QString jpeg = dir.filePath(QStringLiteral("map.jpg"));
    QVERIFY(writeJpeg(jpeg, makeTestPicture(20, 20)));

    // A folder that is not there.
    try {
        convertJpegFileToBmp(jpeg, dir.filePath(QStringLiteral("nowhere/tmp.bmp")));
        QFAIL("wrote into a missing folder");
    } catch (const Failure &failure) {
        // The message shows that creating the output failed, not decoding the JPEG.
        QVERIFY2(failure.message().startsWith(QLatin1String("Cannot create file")),
            qPrintable(failure.message()));
    }
    // A folder where the file should be: rename cannot replace it.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("tmp.bmp")));
    QVERIFY_THROWS_EXCEPTION(
        Failure, convertJpegFileToBmp(jpeg, dir.filePath(QStringLiteral("tmp.bmp"))));
    // The folder must survive the failed replacement. It is missing from the list below because
    // only files are listed there, so a leftover temporary file would stand out.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("tmp.bmp"))).isDir());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("map.jpg") });
}

void TestBmpWriter::readBmpRejectsJunk()
{
    // A correct signature with no header after it, then enough bytes for the headers but a wrong
    // signature.
    QVERIFY_THROWS_EXCEPTION(Failure, readBmp(QByteArray("BM")));
    QVERIFY_THROWS_EXCEPTION(Failure, readBmp(QByteArray(100, 'x')));
    DecodedImage image = makeTestPicture(5, 5);
    QByteArray cut = encodeBmp(image);
    // 5 x 5 gives 54 + 5 * 16 = 134 bytes; with 124 left, the headers are intact but the last
    // stored row is incomplete.
    cut.chop(10);
    QVERIFY_THROWS_EXCEPTION(Failure, readBmp(cut));
}

// Running programs and handling files needs no GUI application, so the test works without a
// display.
QTEST_GUILESS_MAIN(TestBmpWriter)
#include "test_bmpwriter.moc"
