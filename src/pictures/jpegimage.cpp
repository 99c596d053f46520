#include "pictures/jpegimage.h"

#include "base/failure.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
// after jpeglib.h: which messages exist depends on its configuration
#include <jerror.h>
}

namespace lumora {

namespace {

// Files larger than this are no maps; reading them would only cost memory.
constexpr qint64 kMaxJpegFileBytes = 256 * 1024 * 1024;
// A hostile progressive file with endless scans keeps the decoder busy for
// minutes; real pictures have a dozen.
constexpr int kMaxScans = 1000;

struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Everything a decoding shares with its error exit. Plain data only: the
// library leaves the decoding frame by longjmp.
struct Session
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
};

[[noreturn]] void failWith(j_common_ptr cinfo, const char *text)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    qstrncpy(err->message, text, sizeof err->message);
    std::longjmp(err->jump, 1);
}

[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings after which the picture is incomplete or garbled. The library
// goes on (filling the rest with grey); we would rather keep the old picture.
bool losesPicture(int code)
{
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
        return true;
    default:
        return false;
    }
}

void emitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace output
    if (losesPicture(cinfo->err->msg_code))
        errorExit(cinfo);
    cinfo->err->num_warnings++;
}

// The library must never write to stderr on its own.
void outputMessage(j_common_ptr) { }

void progressMonitor(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
        failWith(cinfo, "JPEG file has too many scans");
}

// Adobe writes CMYK inverted (0 = full ink), and so does every program that
// follows it; a file without the Adobe marker holds plain ink values.
void convertCmykRow(
    const uchar *in, uchar *out, JDIMENSION width, ChannelOrder order, bool inverted)
{
    const int first = order == ChannelOrder::Rgb ? 0 : 2;
    const int last = 2 - first;
    const int step = bytesPerPixel(order);
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += step) {
        int c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        const uchar red = uchar((c * k + 127) / 255);
        const uchar green = uchar((m * k + 127) / 255);
        const uchar blue = uchar((y * k + 127) / 255);
        if (order == ChannelOrder::Rgb32) {
            const quint32 word = 0xff000000u | quint32(red) << 16 | quint32(green) << 8 | blue;
            std::memcpy(out, &word, sizeof word);
            continue;
        }
        out[first] = red;
        out[1] = green;
        out[last] = blue;
    }
}

// The library fills the fourth byte of the X spaces with 0xff.
J_COLOR_SPACE outputSpace(ChannelOrder order)
{
    switch (order) {
    case ChannelOrder::Rgb:
        return JCS_EXT_RGB;
    case ChannelOrder::Bgr:
        return JCS_EXT_BGR;
    case ChannelOrder::Rgb32:
        return Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    }
    return JCS_EXT_RGB;
}

enum class Outcome { Done, LibraryError, TooLarge };

// No object with a destructor may live in this frame: the library leaves it
// by longjmp. The destination's callbacks return normally or throw, both of
// which are safe here.
Outcome runDecoder(Session &s, const uchar *data, size_t size, ChannelOrder order,
    const JpegRowDestination &destination, unsigned scaleDenominator)
{
    if (setjmp(s.err.jump))
        return Outcome::LibraryError;

    jpeg_create_decompress(&s.cinfo);
    s.progress.progress_monitor = progressMonitor;
    s.cinfo.progress = &s.progress;
    jpeg_mem_src(&s.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&s.cinfo, TRUE);

    const JDIMENSION width = s.cinfo.image_width, height = s.cinfo.image_height;
    if (width > JDIMENSION(kMaxJpegSide) || height > JDIMENSION(kMaxJpegSide)
        || qint64(width) * height > kMaxJpegPixels)
        return Outcome::TooLarge;

    // The library converts straight to the caller's byte order; only CMYK
    // (and YCCK, which the library turns into CMYK) needs our own step.
    const bool cmyk = s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK;
    if (cmyk)
        s.cinfo.out_color_space = JCS_CMYK;
    else
        s.cinfo.out_color_space = outputSpace(order);
    s.cinfo.scale_num = 1;
    s.cinfo.scale_denom = scaleDenominator;
    jpeg_start_decompress(&s.cinfo);

    destination.start(int(s.cinfo.output_width), int(s.cinfo.output_height));
    JSAMPROW cmykRow = nullptr;
    if (cmyk)
        cmykRow = (*s.cinfo.mem->alloc_sarray)(
            reinterpret_cast<j_common_ptr>(&s.cinfo), JPOOL_IMAGE, s.cinfo.output_width * 4, 1)[0];
    const bool inverted = s.cinfo.saw_Adobe_marker;

    // One row per call: with the default (fancy) upsampling the library
    // makes one row at a time anyway, and the destination may rely on a row
    // being finished when the next one is asked for.
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
        const int y = int(s.cinfo.output_scanline);
        JSAMPROW row = cmyk ? cmykRow : destination.rowAddress(y);
        if (jpeg_read_scanlines(&s.cinfo, &row, 1) != 1)
            failWith(reinterpret_cast<j_common_ptr>(&s.cinfo), "Premature end of JPEG file");
        if (cmyk)
            convertCmykRow(
                cmykRow, destination.rowAddress(y), s.cinfo.output_width, order, inverted);
    }
    jpeg_finish_decompress(&s.cinfo);
    return Outcome::Done;
}

void decodeScaledRows(QByteArrayView data, ChannelOrder order,
    const JpegRowDestination &destination, unsigned scaleDenominator)
{
    Session s;
    std::memset(&s, 0, sizeof s);
    s.cinfo.err = jpeg_std_error(&s.err.pub);
    s.err.pub.error_exit = errorExit;
    s.err.pub.emit_message = emitMessage;
    s.err.pub.output_message = outputMessage;

    struct Release
    {
        Session &s;
        ~Release() { jpeg_destroy_decompress(&s.cinfo); }
    } release { s };

    const Outcome outcome = runDecoder(s, reinterpret_cast<const uchar *>(data.data()),
        size_t(data.size()), order, destination, scaleDenominator);
    switch (outcome) {
    case Outcome::Done:
        return;
    case Outcome::LibraryError:
        throw Failure(QString::fromLocal8Bit(s.err.message));
    case Outcome::TooLarge:
        throw Failure(QStringLiteral("JPEG picture too large (%1 x %2 pixels)")
                          .arg(s.cinfo.image_width)
                          .arg(s.cinfo.image_height));
    }
}

} // namespace

void decodeJpegRows(QByteArrayView data, ChannelOrder order, const JpegRowDestination &destination)
{
    decodeScaledRows(data, order, destination, 1);
}

DecodedImage decodeJpeg(QByteArrayView data)
{
    DecodedImage image;
    uchar *pixels = nullptr;
    decodeJpegRows(data, ChannelOrder::Rgb,
        { [&](int width, int height) {
             image.width = width;
             image.height = height;
             image.rgb.resize(qsizetype(width) * height * 3);
             pixels = reinterpret_cast<uchar *>(image.rgb.data());
         },
            [&](int y) { return pixels + qsizetype(y) * image.width * 3; } });
    return image;
}

void checkJpeg(QByteArrayView data)
{
    // Every bit of the file is read and its codes decoded at any scale, which
    // is where a damaged file shows; at an eighth the library skips most of
    // the rest (the inverse transforms, the colours).
    QByteArray row;
    decodeScaledRows(data, ChannelOrder::Rgb,
        { [&](int width, int) { row.resize(qsizetype(width) * 3); },
            [&](int) { return reinterpret_cast<uchar *>(row.data()); } },
        8);
}

QByteArray readJpegFileBytes(const QString &path)
{
    QFile file(path);
    const auto cannotOpen = [&] {
        return Failure(QStringLiteral("Cannot open file \"%1\". %2")
                           .arg(QDir::toNativeSeparators(path), file.errorString()));
    };
    if (!file.open(QIODevice::ReadOnly))
        throw cannotOpen();
    if (file.size() > kMaxJpegFileBytes)
        throw Failure(
            QStringLiteral("JPEG file too large: \"%1\"").arg(QDir::toNativeSeparators(path)));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw cannotOpen();
    // A map's control keeps these bytes for the program's life; reading
    // leaves up to half as much again spare.
    bytes.squeeze();
    return bytes;
}

DecodedImage decodeJpegFile(const QString &path)
{
    return decodeJpeg(readJpegFileBytes(path));
}

} // namespace lumora
