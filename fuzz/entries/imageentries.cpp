// The maps the site sends: JPEG decoding through libjpeg-turbo and the
// wallpaper bitmap made from them.

#include "entries/fuzzentries.h"

#include "base/failure.h"
#include "pictures/bmpwriter.h"
#include "pictures/jpegimage.h"

#include <QDir>
#include <QFile>

#include <bit>
#include <optional>

namespace lumora::fuzz {

namespace {

// An unreadable file gives empty bytes, so comparing them with non-empty expected content fails
// the check.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, QByteArrayView bytes)
{
    // The file is closed when this object goes out of scope, so the bytes are written out before
    // the converter opens the path.
    QFile file(path);
    fuzzCheck(file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(bytes.data(), bytes.size()) == bytes.size(),
        "cannot write a temporary file");
}

} // namespace

// Decodes the input twice, once from memory and once through files, and requires both ways to
// agree on success and on the pixels.
void fuzzJpeg(QByteArrayView data)
{
    std::optional<DecodedImage> image;
    try {
        // A throw leaves image empty, which later stands for "did not decode". The size key uses
        // letters because fuzzFeature skips digits: 640 by 480 has bit widths 10 and 9, giving
        // "size kj".
        image = decodeJpeg(data);
        // Picture sizes by their binary order of magnitude.
        fuzzFeature(QByteArray("size ") + char('a' + std::bit_width(unsigned(image->width)))
            + char('a' + std::bit_width(unsigned(image->height))));
    } catch (const Failure &failure) {
        fuzzFeature(failure.message().toUtf8());
    }

    // The file path the wallpaper takes: the bitmap is replaced only when the
    // picture decoded completely, and then holds exactly that picture.
    const QString dir = fuzzTempDir(QStringLiteral("jpeg"));
    const QString jpegPath = dir + QStringLiteral("/map.jpg");
    const QString bmpPath = dir + QStringLiteral("/map.bmp");
    // A known text in place of a bitmap, so that any write by a failed conversion shows up.
    const QByteArray previous("previous bitmap");
    writeBytes(jpegPath, data);
    writeBytes(bmpPath, previous);
    bool converted = true;
    try {
        convertJpegFileToBmp(jpegPath, bmpPath);
    } catch (const Failure &) {
        converted = false;
    }
    fuzzCheck(converted == image.has_value(), "the bitmap path and the decoder disagree");
    // Just map.jpg and map.bmp may remain; hidden files are counted as well.
    fuzzCheck(QDir(dir).entryList(QDir::Files | QDir::Hidden).size() == 2,
        "the conversion left a temporary file");
    if (!image) {
        fuzzCheck(fileBytes(bmpPath) == previous, "a failed conversion touched the bitmap");
        return;
    }

    // Widening to 64 bits before multiplying keeps the pixel count from overflowing int.
    fuzzCheck(image->width > 0 && image->height > 0 && image->width <= kMaxJpegSide
            && image->height <= kMaxJpegSide
            && qint64(image->width) * image->height <= kMaxJpegPixels,
        "a picture outside the size limits");
    // Three bytes for each pixel, with no row padding.
    fuzzCheck(image->rgb.size() == qsizetype(image->width) * image->height * 3,
        "the pixels do not fill the picture");

    const QByteArray bmp = encodeBmp(*image);
    // Compares the file written during conversion byte for byte with the bitmap encoded in memory,
    // then reads the latter back.
    fuzzCheck(fileBytes(bmpPath) == bmp, "the streamed bitmap differs from the encoded one");
    const DecodedImage back = readBmp(bmp);
    fuzzCheck(back.width == image->width && back.height == image->height && back.rgb == image->rgb,
        "the bitmap reads back as another picture");
}

} // namespace lumora::fuzz
