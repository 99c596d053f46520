#pragma once

// Pictures and JPEG files for the picture and wallpaper tests, made at test time with
// libjpeg-turbo's own tools (cjpeg to encode, djpeg as the reference decoder).

#include "pictures/jpegimage.h"
#include "support/filebytes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumora::test {

// Smooth colour fields with sharp edges and some noise, like a weather map:
// enough detail that every decoder stage matters. Same seed, same picture.
DecodedImage makeTestPicture(int width, int height, quint32 seed = 1);
// One flat colour.
DecodedImage makeFlatPicture(int width, int height, uchar r, uchar g, uchar b);

// Runs a program; its standard output, or nullopt when it fails.
std::optional<QByteArray> runProgram(
    const QString &program, const QStringList &arguments, const QByteArray &input = {});

// cjpeg with the given switches (quality 85 unless given) into `path`.
bool writeJpeg(const QString &path, const DecodedImage &picture, const QStringList &switches = {});

// djpeg's own decoding of a file, as RGB top-down (read from its PPM output).
std::optional<DecodedImage> djpegPicture(const QString &jpegPath);

// First differing pixel, for failure messages ("" when equal).
QString firstDifference(const DecodedImage &actual, const DecodedImage &expected);

} // namespace lumora::test

namespace lumora::test {

// Columns "width", "height" and "switches" (cjpeg's), one row per kind of
// JPEG file the decoder must read exactly as djpeg does.
void addJpegKindRows();

} // namespace lumora::test
