/*
 * Paints RGB pictures in memory, has cjpeg encode them to JPEG files and djpeg decode them again,
 * and reports where two pictures differ. Both tools go through one blocking process runner that
 * turns a failure into nullopt, so they must be found by the names used here. A picture goes out
 * as a PPM on standard input and comes back as a PPM on standard output. Pixels are packed RGB,
 * top row first, without row padding. The table at the end supplies picture sizes and cjpeg
 * switches for data-driven tests.
 */
#include "pictures/picturefiles.h"

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cmath>

namespace lumora::test {

DecodedImage makeTestPicture(int width, int height, quint32 seed)
{
    DecodedImage picture;
    picture.width = width;
    picture.height = height;
    // Widening before the multiplication keeps the byte count out of int arithmetic.
    picture.rgb.resize(qsizetype(width) * height * 3);
    quint32 state = seed * 2654435761u + 1;
    auto *p = reinterpret_cast<uchar *>(picture.rgb.data());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, p += 3) {
            // Unsigned arithmetic wraps at 32 bits, so the sequence is the same everywhere. It
            // advances once per pixel in row order, which makes the noise depend on the width as
            // well as the seed.
            state = state * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, so noise runs from -8 to 7.
            const int noise = int(state >> 28) - 8;
            const double fx = double(x) / width, fy = double(y) / height;
            int r = int(255 * fx), g = int(128 + 100 * std::sin(6 * fy + 3 * fx)),
                b = int(255 * (1 - fy));
            // Cells are 37 by 23 pixels, so their edges fall at varying places inside the 8 by 8
            // blocks of a JPEG.
            if ((x / 37 + y / 23) % 5 == 0) { // blocky regions with hard edges
                r = 255 - r;
                g = 40;
            }
            if (x % 61 == 0 || y % 47 == 0) // thin lines, like borders on a map
                r = g = b = 20;
            // Noise can push a channel to -8 or 262; without the clamp the cast would wrap dark to
            // bright.
            p[0] = uchar(std::clamp(r + noise, 0, 255));
            p[1] = uchar(std::clamp(g + noise, 0, 255));
            p[2] = uchar(std::clamp(b + noise, 0, 255));
        }
    }
    return picture;
}

DecodedImage makeFlatPicture(int width, int height, uchar r, uchar g, uchar b)
{
    DecodedImage picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(qsizetype(width) * height * 3);
    for (qsizetype i = 0; i < picture.rgb.size(); i += 3) {
        picture.rgb[i] = char(r);
        picture.rgb[i + 1] = char(g);
        picture.rgb[i + 2] = char(b);
    }
    return picture;
}

std::optional<QByteArray> runProgram(
    const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started gives nullopt without the warning printed below.
    if (!process.waitForStarted(10000))
        return std::nullopt;
    process.write(input);
    // Signals end of input once the pending bytes are written; a program reading to the end would
    // otherwise wait until the timeout.
    process.closeWriteChannel();
    // The exit code means something only after a normal exit, so the status is tested first.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

bool writeJpeg(const QString &path, const DecodedImage &picture, const QStringList &switches)
{
    const QByteArray ppm = QByteArray("P6\n") + QByteArray::number(picture.width) + ' '
        + QByteArray::number(picture.height) + "\n255\n" + picture.rgb;
    QStringList arguments = switches;
    // Matches whole list elements, so a switch and its value must be separate entries.
    if (!switches.contains(QStringLiteral("-quality")))
        arguments << QStringLiteral("-quality") << QStringLiteral("85");
    arguments << QStringLiteral("-outfile") << path;
    // The JPEG goes to the file, so success is judged by having a result, even an empty one.
    return runProgram(QStringLiteral("cjpeg"), arguments, ppm).has_value();
}

std::optional<DecodedImage> djpegPicture(const QString &jpegPath)
{
    // -rgb: a grayscale file comes out as RGB too, as ours does
    const std::optional<QByteArray> ppm = runProgram(
        QStringLiteral("djpeg"), { QStringLiteral("-rgb"), QStringLiteral("-pnm"), jpegPath });
    if (!ppm)
        return std::nullopt;
    // "P6\n<w> <h>\n255\n" then the pixels
    const QList<QByteArray> head = ppm->left(64).split('\n');
    if (head.size() < 3 || head[0] != "P6")
        return std::nullopt;
    const QList<QByteArray> size = head[1].split(' ');
    DecodedImage picture;
    picture.width = size.value(0).toInt();
    picture.height = size.value(1).toInt();
    // The 3 counts the newlines: for 840 x 612 the offset is 2 + 7 + 3 + 3 = 15.
    const qsizetype offset = head[0].size() + head[1].size() + head[2].size() + 3;
    picture.rgb = ppm->mid(offset);
    // Also catches an unreadable size, which toInt() turns into 0 and which then disagrees with
    // the pixels present.
    if (picture.rgb.size() != qsizetype(picture.width) * picture.height * 3)
        return std::nullopt;
    return picture;
}

QString firstDifference(const DecodedImage &actual, const DecodedImage &expected)
{
    if (actual.width != expected.width || actual.height != expected.height)
        return QStringLiteral("size %1 x %2, expected %3 x %4")
            .arg(actual.width)
            .arg(actual.height)
            .arg(expected.width)
            .arg(expected.height);
    for (qsizetype i = 0; i < actual.rgb.size() && i < expected.rgb.size(); ++i) {
        if (actual.rgb[i] != expected.rgb[i]) {
            // With width 2, byte 7 is pixel 2, reported as (0, 1) channel 1.
            const qsizetype pixel = i / 3;
            return QStringLiteral("pixel (%1, %2) channel %3: %4, expected %5")
                .arg(pixel % actual.width)
                .arg(pixel / actual.width)
                .arg(i % 3)
                .arg(uchar(actual.rgb[i]))
                .arg(uchar(expected.rgb[i]));
        }
    }
    if (actual.rgb.size() != expected.rgb.size())
        return QStringLiteral("pixel data of %1 bytes, expected %2")
            .arg(actual.rgb.size())
            .arg(expected.rgb.size());
    return {};
}

} // namespace lumora::test

#include <QTest>

namespace lumora::test {

void addJpegKindRows()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QStringList>("switches");

    // Skipping empty parts keeps stray spaces from reaching cjpeg as empty arguments.
    const auto s = [](const char *text) {
        return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
    };
    QTest::newRow("baseline 4:2:0, map size") << 840 << 612 << s("");
    QTest::newRow("progressive, map size") << 840 << 612 << s("-progressive");
    QTest::newRow("grayscale, odd width") << 101 << 77 << s("-grayscale");
    QTest::newRow("grayscale progressive") << 77 << 3 << s("-grayscale -progressive -quality 100");
    // One pixel more than 32 x 16, so the last blocks are only partly filled in both directions.
    QTest::newRow("4:4:4") << 33 << 17 << s("-sample 1x1");
    QTest::newRow("4:2:2, odd size") << 35 << 9 << s("-sample 2x1");
    QTest::newRow("optimized, restart markers") << 200 << 100 << s("-optimize -restart 1");
    QTest::newRow("arithmetic coding") << 64 << 48 << s("-arithmetic");
    QTest::newRow("RGB colour space") << 50 << 40 << s("-rgb");
    QTest::newRow("one pixel") << 1 << 1 << s("");
    QTest::newRow("one column") << 1 << 300 << s("");
    QTest::newRow("width 2, rows padded by 2") << 2 << 5 << s("-quality 30");
}

} // namespace lumora::test
