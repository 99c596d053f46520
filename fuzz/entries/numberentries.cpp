// The number rules: the integer and real readers, and the site's answers
// read with them.

#include "entries/fuzzentries.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "server/weatherprotocol.h"

#include <cmath>
#include <cstdint>
#include <optional>

namespace lumora::fuzz {

void fuzzNumbers(QByteArrayView data)
{
    // The integer rule, for its own and as the site's answers use it.
    const std::optional<qint32> integer = tryReadInteger(data);
    // The -7 is the fallback on both sides, so input that is no integer must return it unchanged.
    fuzzCheck(readIntegerAnswer(data, -7) == integer.value_or(-7),
        "an answer reads as another integer than the integer rule gives");
    checkSameAsOptional(
        integer, [&] { return readInteger(data); }, "readInteger and tryReadInteger disagree");
    if (integer) {
        fuzzCheck(tryReadInteger(QByteArray::number(*integer)) == integer,
            "an integer written out reads as another");
    }
    // Plain decimals against the C library.
    qsizetype start = 0;
    // Only leading blanks are skipped for the reference, while the integer rule saw the whole
    // input; the two must still agree.
    while (start < data.size() && data[start] == ' ')
        ++start;
    const QByteArrayView digits = data.sliced(start);
    const qsizetype signs = !digits.isEmpty() && (digits[0] == '-' || digits[0] == '+') ? 1 : 0;
    // Needs at least one byte after an optional sign, so a lone "-" is not compared.
    bool plain = digits.size() > signs && digits.size() < 40;
    for (qsizetype i = signs; plain && i < digits.size(); ++i)
        plain = digits[i] >= '0' && digits[i] <= '9';
    if (plain) {
        bool ok = false;
        const long long reference = digits.toByteArray().toLongLong(&ok, 10);
        // "2147483648" fits a long long but not 32 bits, so the integer rule must give nothing for
        // it; a number too long even for long long clears ok and expects the same.
        const bool fits = ok && reference >= INT32_MIN && reference <= INT32_MAX;
        fuzzCheck(fits ? integer == qint32(reference) : !integer,
            "a plain decimal reads otherwise than with the C library");
    }

    // The real rule with either decimal separator.
    for (const QChar separator : { QChar(u'.'), QChar(u',') }) {
        // The separator is a setting outside this function that the readers below depend on, so it
        // is set before any of them runs and reset after the loop.
        setUserDecimalSeparatorForTesting(separator);
        const QString text = fromCp1250(data);
        const std::optional<double> real = tryReadReal(text);
        checkSameAsOptional(
            real, [&] { return readReal(data); }, "readReal and tryReadReal disagree");
        if (real) {
            fuzzCheck(std::isfinite(*real), "a real reads as infinite or NaN");
            // Written with 15 digits, a number reads back within rounding.
            if (std::fabs(*real) < 1e300) {
                // Values from 1e300 up are left out: the largest double, rounded up at 15 digits,
                // would pass the end of the range.
                const QString written = realToText(*real);
                const std::optional<double> again = tryReadReal(written);
                fuzzCheck(again.has_value(), "a real written out does not read back");
                // The tolerance is relative, so it shrinks with the number; for 0 it is 0, and the
                // number must read back exactly.
                fuzzCheck(std::fabs(*again - *real) <= std::fabs(*real) * 1e-14,
                    "a real written out reads as another number");
            }
        }

        const AverageAnswer average = readAverageAnswer(data);
        fuzzCheck(average.caption.endsWith(text), "the average's caption lacks the answer");
        // Exactly one of the two must be set: a value with an empty failure, or no value and a
        // failure text.
        fuzzCheck(average.value.has_value() == average.failure.isEmpty(),
            "the average has both a number and a failure, or neither");
    }
    setUserDecimalSeparatorForTesting(std::nullopt);
}

} // namespace lumora::fuzz
