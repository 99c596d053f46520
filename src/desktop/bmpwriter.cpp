/*
 * Builds and parses uncompressed bitmaps in memory and writes them by temporary file and rename.
 * Two paths lead to a file: encodeBmp turns a decoded RGB image into bytes for writeBmpFile, while
 * convertJpegFileToBmp has the JPEG decoder put its rows straight into the bitmap buffer. Both
 * take their layout from bmpHeader and bmpRowStride. readBmp goes the other way, to top-down RGB
 * rows without padding, and throws Failure on a form it does not support.
 */
#include "desktop/bmpwriter.h"

#include "shell/failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lumora {

namespace {

void put16(uchar *at, quint16 value)
{
    qToLittleEndian(value, at);
}
void put32(uchar *at, quint32 value)
{
    qToLittleEndian(value, at);
}
quint16 get16(const uchar *at)
{
    return qFromLittleEndian<quint16>(at);
}
quint32 get32(const uchar *at)
{
    return qFromLittleEndian<quint32>(at);
}

Failure notABitmap(const QString &why)
{
    return Failure(QStringLiteral("Not a supported bitmap file: %1").arg(why));
}

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

// Rows are padded to a multiple of four bytes: width 1 gives (3 + 3) & ~3 = 4, width 2 gives 9 &
// ~3 = 8, width 4 gives 15 & ~3 = 12.
int bmpRowStride(int width)
{
    return (width * 3 + 3) & ~3;
}

QByteArray bmpHeader(int width, int height)
{
    const quint32 imageSize = quint32(bmpRowStride(width)) * quint32(height);
    QByteArray header(kBmpHeaderSize, '\0');
    auto *h = reinterpret_cast<uchar *>(header.data());
    // BITMAPFILEHEADER
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, kBmpHeaderSize + imageSize); // bfSize
    put32(h + 10, kBmpHeaderSize); // bfOffBits
    // BITMAPINFOHEADER; a positive height means rows bottom-up
    put32(h + 14, 40);
    put32(h + 18, quint32(width));
    put32(h + 22, quint32(height));
    put16(h + 26, 1); // planes
    put16(h + 28, 24); // bits per pixel
    put32(h + 30, 0); // BI_RGB, uncompressed
    put32(h + 34, imageSize);
    put32(h + 38, kBmpPixelsPerMeter);
    put32(h + 42, kBmpPixelsPerMeter);
    // no palette: colours used and important stay 0
    return header;
}

QByteArray encodeBmp(const DecodedImage &image)
{
    const int stride = bmpRowStride(image.width);
    QByteArray file = bmpHeader(image.width, image.height);
    file.resize(kBmpHeaderSize + qsizetype(stride) * image.height);
    auto *out = reinterpret_cast<uchar *>(file.data()) + kBmpHeaderSize;
    const auto *in = reinterpret_cast<const uchar *>(image.rgb.constData());
    for (int y = 0; y < image.height; ++y) {
        // The file's first row is the picture's last: with height 3, y = 0 reads source row 2.
        // Source rows are width * 3 bytes, without padding.
        const uchar *src = in + qsizetype(image.height - 1 - y) * image.width * 3;
        uchar *dst = out + qsizetype(y) * stride;
        for (int x = 0; x < image.width; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
        // resize() leaves the new bytes uninitialised, so the padding is cleared here; width 3 has
        // a stride of 12 and 3 bytes to clear.
        std::memset(dst, 0, size_t(stride - image.width * 3));
    }
    return file;
}

// No fsync: the bitmap is made again at every refresh, and what matters is
// that a reader sees either the old file or the new one, which rename gives.
void writeFileAtomically(const QString &path, QByteArrayView bytes)
{
    const QFileInfo info(path);
    // Made in the target's own folder, because rename cannot cross file systems. A throw below
    // destroys temp, which removes the temporary file and leaves the target as it was.
    QTemporaryFile temp(
        info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        throw Failure(QStringLiteral("Cannot create file \"%1\". %2")
                          .arg(nativePath(path), temp.errorString()));
    if (temp.write(bytes.data(), bytes.size()) != bytes.size() || !temp.flush())
        throw Failure(QStringLiteral("Cannot write file \"%1\". %2")
                          .arg(nativePath(path), temp.errorString()));
    // Other programs of the user's session (the desktop) read the file.
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
        | QFileDevice::ReadOther);
    temp.close();
    // Closing can still report a write error; it is checked before the rename so that such a file
    // does not replace the target.
    if (temp.error() != QFileDevice::NoError)
        throw Failure(QStringLiteral("Cannot write file \"%1\". %2")
                          .arg(nativePath(path), temp.errorString()));
    // POSIX rename replaces the target in one step (QFile::rename refuses to).
    if (std::rename(QFile::encodeName(temp.fileName()).constData(),
            QFile::encodeName(info.absoluteFilePath()).constData())
        != 0)
        throw Failure(QStringLiteral("Cannot create file \"%1\". %2")
                          .arg(nativePath(path), qt_error_string(errno)));
    // The temporary name is gone after the rename, so temp must no longer remove whatever bears
    // it.
    temp.setAutoRemove(false);
}

void writeBmpFile(const QString &path, const DecodedImage &image)
{
    writeFileAtomically(path, encodeBmp(image));
}

void convertJpegFileToBmp(const QString &jpegPath, const QString &bmpPath)
{
    const QByteArray jpeg = readJpegFileBytes(jpegPath);
    QByteArray bmp;
    uchar *pixels = nullptr;
    int width = 0, height = 0, stride = 0;
    // The first callback must run before the second: it learns the size, allocates the whole file
    // and sets pixels, from which the row addresses are computed. Rows come in the bitmap's own
    // BGR order, so no second copy of the picture is needed.
    decodeJpegRows(jpeg, ChannelOrder::Bgr,
        { [&](int w, int h) {
             width = w;
             height = h;
             stride = bmpRowStride(w);
             bmp = bmpHeader(w, h);
             bmp.resize(kBmpHeaderSize + qsizetype(stride) * h);
             pixels = reinterpret_cast<uchar *>(bmp.data()) + kBmpHeaderSize;
         },
            [&](int y) {
                // y counts from the picture's top, so with height 3 its row 0 goes to row 2 of the
                // buffer.
                uchar *row = pixels + qsizetype(height - 1 - y) * stride;
                std::memset(row + width * 3, 0, size_t(stride - width * 3));
                return row;
            } });
    writeFileAtomically(bmpPath, bmp);
}

DecodedImage readBmp(QByteArrayView bytes)
{
    const auto *b = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype size = bytes.size();
    if (size < kBmpHeaderSize || b[0] != 'B' || b[1] != 'M')
        throw notABitmap(QStringLiteral("no bitmap header"));
    const quint32 offset = get32(b + 10);
    const quint32 infoSize = get32(b + 14);
    const qint32 width = qint32(get32(b + 18));
    const qint32 rawHeight = qint32(get32(b + 22));
    const int bits = get16(b + 28);
    if (infoSize < 40 || get32(b + 30) != 0)
        throw notABitmap(QStringLiteral("compressed or unknown header"));
    if (bits != 24 && bits != 8)
        throw notABitmap(QStringLiteral("%1 bits per pixel").arg(bits));
    const bool topDown = rawHeight < 0;
    // Negated in 64 bits, since the lowest 32-bit height has no positive counterpart.
    const qint64 height = topDown ? -qint64(rawHeight) : rawHeight;
    if (width <= 0 || height <= 0 || width > kMaxJpegSide || height > kMaxJpegSide)
        throw notABitmap(QStringLiteral("size %1 x %2").arg(width).arg(height));
    // The rounding of bmpRowStride for either depth: width 5 takes 16 bytes at 24 bits and 8 bytes
    // at 8 bits.
    const qint64 stride = (qint64(width) * bits / 8 + 3) & ~qint64(3);
    // Keeps the pixel reads below inside the buffer, so it has to come before them.
    if (qint64(offset) + stride * height > size)
        throw notABitmap(QStringLiteral("file too short"));

    // Kept as RGB triples; a pixel whose index lies past the declared colours finds zeros and
    // becomes black.
    QByteArray palette(256 * 3, '\0');
    if (bits == 8) {
        quint32 colours = get32(b + 46);
        // A count of 0 stands for all 256; a larger one is cut to that, as an 8-bit pixel reaches
        // no further.
        if (colours == 0 || colours > 256)
            colours = 256;
        const qint64 paletteAt = 14 + qint64(infoSize);
        // The palette must end before the pixels start; as offset is already known to lie within
        // the file, the entries do too.
        if (paletteAt + qint64(colours) * 4 > offset)
            throw notABitmap(QStringLiteral("palette missing"));
        for (quint32 i = 0; i < colours; ++i) {
            const uchar *entry = b + paletteAt + i * 4;
            palette[i * 3] = char(entry[2]);
            palette[i * 3 + 1] = char(entry[1]);
            palette[i * 3 + 2] = char(entry[0]);
        }
    }

    DecodedImage image;
    image.width = width;
    image.height = int(height);
    image.rgb.resize(qsizetype(width) * height * 3);
    auto *out = reinterpret_cast<uchar *>(image.rgb.data());
    for (qint64 y = 0; y < height; ++y) {
        const uchar *src = b + offset + (topDown ? y : height - 1 - y) * stride;
        uchar *dst = out + y * width * 3;
        for (qint32 x = 0; x < width; ++x, dst += 3) {
            if (bits == 24) {
                dst[0] = src[x * 3 + 2];
                dst[1] = src[x * 3 + 1];
                dst[2] = src[x * 3];
            } else {
                std::memcpy(dst, palette.constData() + src[x] * 3, 3);
            }
        }
    }
    return image;
}

DecodedImage readBmpFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Cannot open file \"%1\". %2")
                          .arg(nativePath(path), file.errorString()));
    return readBmp(file.readAll());
}

} // namespace lumora
