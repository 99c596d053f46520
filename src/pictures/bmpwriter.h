#pragma once

// The Windows bitmap the desktop gets as its wallpaper: uncompressed, 24 bits
// per pixel (BITMAPFILEHEADER + BITMAPINFOHEADER), rows bottom-up in BGR
// order, each padded to 4 bytes. Files are replaced atomically, so a desktop
// reading the file never sees half of it.

#include "pictures/jpegimage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace lumora {

constexpr int kBmpHeaderSize = 14 + 40;
// 72 dpi, what most bitmap writers put there.
constexpr int kBmpPixelsPerMeter = 2835;

// Bytes per stored row: width * 3 rounded up to a multiple of 4.
int bmpRowStride(int width);
// The two headers of a 24-bit bottom-up bitmap of that size.
QByteArray bmpHeader(int width, int height);
// A whole bitmap file from an RGB top-down picture.
QByteArray encodeBmp(const DecodedImage &image);

// Writes to a temporary file in the same folder and renames it over `path`;
// on a failure `path` is untouched and Failure is thrown.
void writeFileAtomically(const QString &path, QByteArrayView bytes);
void writeBmpFile(const QString &path, const DecodedImage &image);

// JPEG file to bitmap file in one pass: the decoder's BGR rows go to their
// bottom-up places in the file a slice at a time. The target is replaced only
// when the JPEG decoded completely.
void convertJpegFileToBmp(const QString &jpegPath, const QString &bmpPath);

// Reads back an uncompressed bitmap of 24 bits, or 8 bits with a palette
// (rows bottom-up or top-down), as RGB top-down. Throws Failure otherwise.
DecodedImage readBmp(QByteArrayView bytes);
DecodedImage readBmpFile(const QString &path);

} // namespace lumora
