#include "base/conversions.h"

#include "base/failure.h"

#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include <iconv.h>

namespace lumora {

namespace {

std::optional<QChar> g_separatorOverride;

bool isBlank(char c)
{
    return c == ' ';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

Failure notAnInteger(QByteArrayView text)
{
    return Failure(QStringLiteral("'%1' is not a valid integer value").arg(fromCp1250(text)));
}

} // namespace

std::optional<qint32> tryReadInteger(QByteArrayView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= n)
        return std::nullopt;
    // Accumulate in 64 bits and stop as soon as the magnitude leaves the
    // 32-bit range, so long inputs cannot overflow the accumulator.
    qint64 magnitude = 0;
    constexpr qint64 limit = qint64(1) << 31;
    for (; i < n; ++i) {
        const int digit = base == 16 ? hexValue(text[i])
                                     : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            return std::nullopt;
    }
    if (!negative && magnitude == limit)
        return std::nullopt;
    return static_cast<qint32>(negative ? -magnitude : magnitude);
}

qint32 readInteger(QByteArrayView text)
{
    if (const auto value = tryReadInteger(text))
        return *value;
    throw notAnInteger(text);
}

qint32 readInteger(QStringView text)
{
    return readInteger(QByteArrayView(toCp1250(text)));
}

std::optional<qint32> tryReadInteger(QByteArrayView text, qint32 low, qint32 high)
{
    const std::optional<qint32> value = tryReadInteger(text);
    if (value && *value >= low && *value <= high)
        return value;
    return std::nullopt;
}

qint32 readInteger(QStringView text, qint32 low, qint32 high)
{
    const QByteArray bytes = toCp1250(text);
    if (const auto value = tryReadInteger(bytes, low, high))
        return *value;
    throw notAnInteger(bytes);
}

QChar userDecimalSeparator()
{
    if (g_separatorOverride)
        return *g_separatorOverride;
    static const QChar systemSeparator = [] {
        const QString point = QLocale::system().decimalPoint();
        return point.isEmpty() ? QChar('.') : point.front();
    }();
    return systemSeparator;
}

void setUserDecimalSeparatorForTesting(std::optional<QChar> separator)
{
    g_separatorOverride = separator;
}

std::optional<double> tryReadReal(QStringView text)
{
    const QChar separator = userDecimalSeparator();
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    qsizetype end = n;
    while (end > i && text[end - 1] == u' ')
        --end;

    // Once its shape is checked the number is rebuilt in C notation for
    // std::from_chars, which ignores the C library's locale: the
    // application object sets LC_NUMERIC to the user's, under which strtod
    // would stop at the "." of "47.4979".
    auto isAsciiDigit = [&](qsizetype at) {
        return at < end && text[at].unicode() >= '0' && text[at].unicode() <= '9';
    };
    QByteArray c;
    c.reserve(end - i + 1);
    bool negative = false;
    if (i < end && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    int digits = 0;
    // The decimal exponent of the first non-zero digit, for telling a
    // number too small for a double from one too large.
    qint64 magnitude = 0;
    bool nonZeroSeen = false;
    while (isAsciiDigit(i)) {
        nonZeroSeen = nonZeroSeen || text[i] != u'0';
        if (nonZeroSeen)
            ++magnitude;
        c.append(char(text[i++].unicode()));
        ++digits;
    }
    if (i < end && text[i] == separator) {
        ++i;
        c.append('.');
        while (isAsciiDigit(i)) {
            if (!nonZeroSeen && text[i] == u'0')
                --magnitude;
            nonZeroSeen = nonZeroSeen || text[i] != u'0';
            c.append(char(text[i++].unicode()));
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (i < end && (text[i] == u'e' || text[i] == u'E')) {
        c.append('e');
        ++i;
        bool negativeExponent = false;
        if (i < end && (text[i] == u'+' || text[i] == u'-')) {
            negativeExponent = text[i] == u'-';
            c.append(char(text[i++].unicode()));
        }
        int expDigits = 0;
        qint64 exponent = 0;
        while (isAsciiDigit(i)) {
            exponent = std::min<qint64>(exponent * 10 + (text[i].unicode() - '0'), 1'000'000'000);
            c.append(char(text[i++].unicode()));
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
        magnitude += negativeExponent ? -exponent : exponent;
    }
    if (i != end)
        return std::nullopt;
    double value = 0;
    const auto [ptr, error] = std::from_chars(c.constData(), c.constData() + c.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too small for a double reads as zero; too large is no number.
        if (!nonZeroSeen || magnitude > 0)
            return std::nullopt;
        value = 0;
    } else if (error != std::errc() || ptr != c.constData() + c.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

double readReal(QStringView text)
{
    if (const auto value = tryReadReal(text))
        return *value;
    throw Failure(QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

double readReal(QByteArrayView bytes)
{
    return readReal(QStringView(fromCp1250(bytes)));
}

QString realToText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0");

    // Round to 15 significant digits first; the exponent of the rounded
    // value decides between fixed and scientific notation.
    // std::to_chars, unlike printf, never writes the C library's decimal point.
    char buffer[64];
    const auto written
        = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    QByteArray sci(buffer, written.ptr - buffer);
    const qsizetype ePos = sci.indexOf('e');
    const int exponent = sci.mid(ePos + 1).toInt();
    QByteArray mantissa = sci.left(ePos); // "-d.dddddddddddddd"
    const bool negative = mantissa.startsWith('-');
    if (negative)
        mantissa.remove(0, 1);
    QByteArray digits = mantissa.left(1) + mantissa.mid(2);
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);

    const QChar separator = userDecimalSeparator();
    QString out;
    if (negative)
        out += u'-';
    if (exponent >= 15 || exponent < -5) {
        out += QLatin1Char(digits[0]);
        if (digits.size() > 1) {
            out += separator;
            out += QString::fromLatin1(digits.mid(1));
        }
        out += u'E';
        out += QString::number(exponent);
        return out;
    }
    if (exponent < 0) {
        out += u'0';
        out += separator;
        out += QString(-exponent - 1, u'0');
        out += QString::fromLatin1(digits);
        return out;
    }
    const QByteArray whole = digits.left(exponent + 1).leftJustified(exponent + 1, '0');
    out += QString::fromLatin1(whole);
    if (digits.size() > exponent + 1) {
        out += separator;
        out += QString::fromLatin1(digits.mid(exponent + 1));
    }
    return out;
}

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
} // namespace

double toDateTimeValue(const QDateTime &local)
{
    const double days = double(kEpoch.daysTo(local.date()));
    const double fraction = local.time().msecsSinceStartOfDay() / kMsPerDay;
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime fromDateTimeValue(double value)
{
    const double whole = std::trunc(value);
    const double fraction = std::fabs(value - whole);
    const QDate date = kEpoch.addDays(qint64(whole));
    const int ms = int(std::llround(fraction * kMsPerDay));
    return QDateTime(date, QTime(0, 0).addMSecs(std::min(ms, 86399999)));
}

QString formatDateTime(QStringView pattern, double value)
{
    const QDateTime dt = fromDateTimeValue(value);
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString out;
    auto count = [&](qsizetype at, QChar c) {
        qsizetype k = at;
        while (k < pattern.size() && pattern[k].toLower() == c)
            ++k;
        return k - at;
    };
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i].toLower();
        const qsizetype run = count(i, c);
        if (c == u'y') {
            out += run >= 3 ? QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0'))
                            : two(d.year() % 100);
        } else if (c == u'm') {
            out += run >= 2 ? two(d.month()) : QString::number(d.month());
        } else if (c == u'd') {
            out += run >= 2 ? two(d.day()) : QString::number(d.day());
        } else if (c == u'h') {
            out += run >= 2 ? two(t.hour()) : QString::number(t.hour());
        } else if (c == u'n') {
            out += run >= 2 ? two(t.minute()) : QString::number(t.minute());
        } else if (c == u's') {
            out += run >= 2 ? two(t.second()) : QString::number(t.second());
        } else if (c == u':') {
            out += QStringLiteral(":").repeated(run);
        } else if (c == u'/') {
            out += QStringLiteral(".").repeated(run);
        } else {
            out += pattern.mid(i, run).toString();
        }
        i += run;
    }
    return out;
}

// Windows-1250 through the C library's converter (iconv), which reads it
// from a module of a few KiB; Qt would open ICU's converters, half a MiB of
// code and tables that stay with the process. A converter is opened per
// call: one may not be shared between threads.
namespace {

const char *const kUtf16 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "UTF-16LE" : "UTF-16BE";

// The five bytes Windows-1250 leaves undefined stand for the C1 controls of
// the same number, as Windows reads them, and those controls for them.
bool undefinedInCp1250(char16_t code)
{
    return code == 0x81 || code == 0x83 || code == 0x88 || code == 0x90 || code == 0x98;
}

class Iconv
{
public:
    Iconv(const char *to, const char *from)
        : m_handle(iconv_open(to, from))
    {
        if (m_handle == reinterpret_cast<iconv_t>(-1))
            throw Failure(QStringLiteral("No converter from %1 to %2")
                              .arg(QLatin1String(from), QLatin1String(to)));
    }
    ~Iconv() { iconv_close(m_handle); }
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;

    // Converts what it can; false where the input holds something the other
    // side lacks (or ends inside a character), with `in` at its first byte.
    bool convert(char *&in, size_t &inLeft, char *&out, size_t &outLeft)
    {
        return iconv(m_handle, &in, &inLeft, &out, &outLeft) != size_t(-1) || errno == E2BIG;
    }

private:
    iconv_t m_handle;
};

} // namespace

QString fromCp1250(QByteArrayView bytes)
{
    // Every byte is one UTF-16 unit.
    QString text(bytes.size(), Qt::Uninitialized);
    Iconv converter(kUtf16, "CP1250");
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char *out = reinterpret_cast<char *>(text.data());
    size_t outLeft = size_t(text.size()) * 2;
    while (inLeft > 0 && !converter.convert(in, inLeft, out, outLeft)) {
        const char16_t control = uchar(*in); // an undefined byte
        std::memcpy(out, &control, sizeof control);
        ++in;
        --inLeft;
        out += sizeof control;
        outLeft -= sizeof control;
    }
    text.truncate((out - reinterpret_cast<char *>(text.data())) / 2);
    return text;
}

QByteArray toCp1250(QStringView text)
{
    // A character Windows-1250 lacks becomes SUB (0x1A), one per character.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    Iconv converter("CP1250", kUtf16);
    char *in = reinterpret_cast<char *>(const_cast<char16_t *>(text.utf16()));
    size_t inLeft = size_t(text.size()) * 2;
    char *out = bytes.data();
    size_t outLeft = size_t(bytes.size());
    while (inLeft > 0 && !converter.convert(in, inLeft, out, outLeft)) {
        char16_t unit = 0;
        std::memcpy(&unit, in, sizeof unit);
        size_t units = 1;
        if (QChar::isHighSurrogate(unit) && inLeft >= 4) {
            char16_t next = 0;
            std::memcpy(&next, in + 2, sizeof next);
            if (QChar::isLowSurrogate(next))
                units = 2;
        }
        *out++ = undefinedInCp1250(unit) ? char(unit) : '\x1a';
        --outLeft;
        in += units * 2;
        inLeft -= units * 2;
    }
    bytes.truncate(out - bytes.data());
    return bytes;
}

QString shownText(QStringView text, qsizetype limit)
{
    // One character past the limit tells that the text goes on.
    QString shown;
    shown.reserve(std::min(text.size(), limit + 1));
    bool inControls = false;
    for (const QChar c : text) {
        if (shown.size() > limit)
            break;
        if (c.category() == QChar::Other_Control) {
            inControls = true;
            continue;
        }
        if (std::exchange(inControls, false))
            shown += QLatin1Char(' ');
        if (shown.size() <= limit)
            shown += c;
    }
    if (inControls && shown.size() <= limit)
        shown += QLatin1Char(' ');
    if (shown.size() <= limit)
        return shown;
    // The last that fits makes way for "…", back to the word's start unless
    // the word is longer than any a sentence holds.
    qsizetype cut = limit - 1;
    const qsizetype blank = shown.lastIndexOf(QLatin1Char(' '), cut);
    if (blank >= 0 && cut - blank <= kLongestShownWord)
        cut = blank;
    shown.truncate(cut);
    while (!shown.isEmpty() && shown.back() == QLatin1Char(' '))
        shown.chop(1);
    if (!shown.isEmpty() && shown.back().isHighSurrogate())
        shown.chop(1);
    shown += QChar(0x2026);
    return shown;
}

} // namespace lumora
