#pragma once

// JPEG decoding with libjpeg-turbo, called directly. A picture either decodes
// completely or the call throws lumora::Failure with the library's message:
// a corrupt or truncated file never ends the process and never yields half a
// picture.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace lumora {

// RGB888, rows top-down, stride width * 3. Grayscale and CMYK pictures come
// out as RGB too.
struct DecodedImage
{
    int width = 0, height = 0;
    QByteArray rgb;
};

// Hostile headers may claim any size; larger pictures are refused before any
// pixel memory is taken. The site's maps are 840 x 612 (514,080 pixels): a
// picture may be up to 4096 on a side and 4,194,304 pixels (2048 x 2048,
// about eight maps), 12 MiB decoded, so the program stays far below 200 MiB
// with every picture it holds at once. A 4K screen's BMP (3840 x 2160) is
// read with the side limit alone.
constexpr int kMaxJpegSide = 4096;
constexpr qint64 kMaxJpegPixels = 2048 * 2048;

DecodedImage decodeJpegFile(const QString &path);
DecodedImage decodeJpeg(QByteArrayView data);

// The file's bytes; throws Failure("Cannot open file ...") when it cannot be read.
QByteArray readJpegFileBytes(const QString &path);

// Rgb and Bgr: three bytes a pixel in that order. Rgb32: four bytes a pixel,
// the word 0xffRRGGBB in the machine's byte order (QImage's RGB32), what Qt
// stretches and draws without converting the picture first.
enum class ChannelOrder { Rgb, Bgr, Rgb32 };
constexpr int bytesPerPixel(ChannelOrder order)
{
    return order == ChannelOrder::Rgb32 ? 4 : 3;
}

// For writers with a layout of their own (the BMP is BGR, bottom-up, padded):
// `start` learns the size once, then `rowAddress(y)` names where row y (from
// the top, width * bytesPerPixel bytes) goes. It is asked once per row, in order, and a
// row is finished when the next one is asked for (or the call returns). On a
// failure the destination may hold a partial picture, which the caller must
// discard.
struct JpegRowDestination
{
    std::function<void(int width, int height)> start;
    std::function<uchar *(int y)> rowAddress;
};
void decodeJpegRows(QByteArrayView data, ChannelOrder order, const JpegRowDestination &destination);

// Decodes the whole picture, keeping one row of it at a time: whether the
// file decodes, without the memory of a picture nobody looks at yet.
void checkJpeg(QByteArrayView data);

} // namespace lumora
