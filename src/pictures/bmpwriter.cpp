// Our own writer rather than TurboJPEG's tjSaveImage (libturbojpeg 2.1; the
// tj3 calls came with 3.0): tjSaveImage wants the whole decoded picture in
// memory and writes the target in place, so a desktop reading the wallpaper
// meanwhile can see half a file. Here the decoder's rows go to the file a
// slice at a time and the file replaces the old one by a rename; and the
// program needs no second JPEG library beside libjpeg.
#include "pictures/bmpwriter.h"

#include "base/failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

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
        const uchar *src = in + qsizetype(image.height - 1 - y) * image.width * 3;
        uchar *dst = out + qsizetype(y) * stride;
        for (int x = 0; x < image.width; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
        std::memset(dst, 0, size_t(stride - image.width * 3));
    }
    return file;
}

namespace {

// A temporary file beside the target that commit() renames over it; removed
// when it is dropped uncommitted. No fsync: the bitmap is made again at every
// refresh, and what matters is that a reader sees either the old file or the
// new one, which rename gives.
class ReplacingFile
{
public:
    explicit ReplacingFile(const QString &path)
        : m_path(QFileInfo(path).absoluteFilePath())
        , m_temp(QFileInfo(m_path).absolutePath() + QStringLiteral("/.")
              + QFileInfo(m_path).fileName() + QStringLiteral(".XXXXXX"))
    {
        if (!m_temp.open())
            throw failure("Cannot create file \"%1\". %2", m_temp.errorString());
    }

    void write(qint64 offset, QByteArrayView bytes)
    {
        if (!m_temp.seek(offset) || m_temp.write(bytes.data(), bytes.size()) != bytes.size())
            throw failure("Cannot write file \"%1\". %2", m_temp.errorString());
    }

    void commit()
    {
        if (!m_temp.flush())
            throw failure("Cannot write file \"%1\". %2", m_temp.errorString());
        // Other programs of the user's session (the desktop) read the file.
        m_temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
            | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        m_temp.close();
        if (m_temp.error() != QFileDevice::NoError)
            throw failure("Cannot write file \"%1\". %2", m_temp.errorString());
        // POSIX rename replaces the target in one step (QFile::rename refuses to).
        if (std::rename(QFile::encodeName(m_temp.fileName()).constData(),
                QFile::encodeName(m_path).constData())
            != 0)
            throw failure("Cannot create file \"%1\". %2", qt_error_string(errno));
        m_temp.setAutoRemove(false);
    }

private:
    Failure failure(const char *pattern, const QString &why) const
    {
        return Failure(QString::fromLatin1(pattern).arg(nativePath(m_path), why));
    }

    QString m_path;
    QTemporaryFile m_temp;
};

// Rows go to the file in slices of about this size: the whole bitmap is never
// held in memory, and a slice this small comes from memory the allocator
// keeps, so a conversion touches little fresh memory (page faults are much of
// its cost).
constexpr int kSliceBytes = 64 * 1024;

} // namespace

void writeFileAtomically(const QString &path, QByteArrayView bytes)
{
    ReplacingFile file(path);
    file.write(0, bytes);
    file.commit();
}

void writeBmpFile(const QString &path, const DecodedImage &image)
{
    writeFileAtomically(path, encodeBmp(image));
}

void convertJpegFileToBmp(const QString &jpegPath, const QString &bmpPath)
{
    const QByteArray jpeg = readJpegFileBytes(jpegPath);
    // Made only once the header has been read: a file that is no JPEG at all
    // leaves the folder untouched.
    std::optional<ReplacingFile> file;
    QByteArray slice; // rows in file order (bottom-up)
    int width = 0, height = 0, stride = 0, rowsPerSlice = 0, sliceTop = 0, sliceRows = 0;

    const auto start = [&](int w, int h) {
        width = w;
        height = h;
        stride = bmpRowStride(w);
        rowsPerSlice = std::clamp(kSliceBytes / stride, 1, h);
        file.emplace(bmpPath);
        file->write(0, bmpHeader(w, h));
        slice = QByteArray(qsizetype(rowsPerSlice) * stride, Qt::Uninitialized);
    };
    const auto writeSlice = [&] {
        if (sliceRows > 0)
            file->write(kBmpHeaderSize + qint64(height - sliceTop - sliceRows) * stride,
                QByteArrayView(slice.constData(), qsizetype(sliceRows) * stride));
    };
    const auto rowAddress = [&](int y) {
        if (y >= sliceTop + sliceRows) { // the rows before are finished
            writeSlice();
            sliceTop = y;
            sliceRows = std::min(rowsPerSlice, height - y);
        }
        uchar *row = reinterpret_cast<uchar *>(slice.data())
            + qsizetype(sliceRows - 1 - (y - sliceTop)) * stride;
        std::memset(row + width * 3, 0, size_t(stride - width * 3));
        return row;
    };

    decodeJpegRows(jpeg, ChannelOrder::Bgr, { start, rowAddress });
    writeSlice();
    file->commit();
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
    const qint64 height = topDown ? -qint64(rawHeight) : rawHeight;
    if (width <= 0 || height <= 0 || width > kMaxJpegSide || height > kMaxJpegSide)
        throw notABitmap(QStringLiteral("size %1 x %2").arg(width).arg(height));
    const qint64 stride = (qint64(width) * bits / 8 + 3) & ~qint64(3);
    if (qint64(offset) + stride * height > size)
        throw notABitmap(QStringLiteral("file too short"));

    QByteArray palette(256 * 3, '\0');
    if (bits == 8) {
        quint32 colours = get32(b + 46);
        if (colours == 0 || colours > 256)
            colours = 256;
        const qint64 paletteAt = 14 + qint64(infoSize);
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
