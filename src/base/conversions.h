#pragma once

// Conversions shared by every subsystem: the number rules of the program's
// texts, the date-time as a real number of days, and Windows-1250 text.
//
// Protocol and file work keeps texts as bytes (QByteArray, Windows-1250);
// only what is shown on screen becomes a QString.

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace lumora {

// --- integers ------------------------------------------------------------
// Optional leading blanks, an optional sign, then decimal digits or a
// hexadecimal number introduced by "$" or "0x"; nothing after the digits.
// The value must fit a signed 32-bit integer.
std::optional<qint32> tryReadInteger(QByteArrayView text);
// As above; throws Failure("'<text>' is not a valid integer value").
qint32 readInteger(QByteArrayView text);
qint32 readInteger(QStringView text);
// The same for a number that must lie from low to high (a port): one
// outside them fails as a text that is no number, with the same message.
std::optional<qint32> tryReadInteger(QByteArrayView text, qint32 low, qint32 high);
qint32 readInteger(QStringView text, qint32 low, qint32 high);

// --- reals ---------------------------------------------------------------
// The user's decimal separator: the system locale's, unless a test set it.
QChar userDecimalSeparator();
void setUserDecimalSeparatorForTesting(std::optional<QChar> separator);

// Optional blanks around, an optional sign, digits with an optional decimal
// part after the user's separator, an optional exponent. Nothing else.
std::optional<double> tryReadReal(QStringView text);
// As above; throws Failure("'<text>' is not a valid floating point value").
double readReal(QStringView text);
double readReal(QByteArrayView text);

// General format: at most 15 significant digits, no trailing zeros, the
// user's decimal separator; scientific notation only for very large or very
// small magnitudes (18,9596 with a Hungarian locale).
QString realToText(double value);

// --- date-time -----------------------------------------------------------
// A date-time is a real number of days since 30 December 1899 (whole part)
// plus the time of day (fraction).
double toDateTimeValue(const QDateTime &local);
QDateTime fromDateTimeValue(double value);

// Formats with the pattern letters the program uses: yyyy, yy, m, mm, d, dd,
// h, hh, n, nn, s, ss; ':' is the time separator, '/' the date separator;
// any other character stands for itself.
QString formatDateTime(QStringView pattern, double value);

// --- Windows-1250 --------------------------------------------------------
QString fromCp1250(QByteArrayView bytes);
QByteArray toCp1250(QStringView text);

// --- texts from outside, as shown ------------------------------------------
// At most this many characters of a text from the site, with what the
// program puts before it, reach a tray menu item (and the panel's copy of
// the menu over D-Bus): a line about as wide as a 1280-pixel screen shows in
// a menu's usual font. The site's texts are a line or two, well within it.
inline constexpr qsizetype kShownTextLimit = 160;
// A cut goes back to the start of the word it falls in, unless that word is
// longer than this (no word of a sentence is).
inline constexpr qsizetype kLongestShownWord = 24;
// The text with each run of control characters (C0, DEL, C1: line breaks,
// tabs, escapes, the undefined bytes of Windows-1250 included) made one
// blank, so lines stay apart on one line. A text still longer than `limit`
// characters is cut at a word's start, ending in "…" within the limit.
QString shownText(QStringView text, qsizetype limit = kShownTextLimit);

} // namespace lumora
