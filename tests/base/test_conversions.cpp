/*
 * Checks the conversions between text and integers, reals, date-times and Windows-1250 bytes, and
 * the trimming of foreign text for display. Where a test has a table, Qt Test calls its slot once
 * per row, and QFETCH picks the row's columns by name and type. Readers come in two forms: the try
 * form returns an empty optional for bad text, the other throws a Failure whose message quotes it.
 * The tests of reals share one piece of state, the decimal separator set for testing, which each
 * sets before it converts and which is taken off again after every row.
 */
#include "base/conversions.h"
#include "base/failure.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtTest>

using namespace lumora;

// Qt Test runs the slots in the order declared here and ties a table to its test by name alone, so
// a slot and its _data partner must be renamed together.
class TestConversions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shownText_data();
    void shownText();
    void systemSeparatorFollowsLocale();

    void integers_data();
    void integers();
    void integerFailureMessage();

    void reals_data();
    void reals();
    void realFailureMessage();

    void realToText_data();
    void realToText();

    void dateTime_data();
    void dateTime();
    void dateTimeValue();

    void cp1250RoundTrip();
    void cp1250LikeQt();

    // Qt Test calls this after every test and every table row, also after a failed one. Without it
    // a separator set by one test would still hold in the next, and systemSeparatorFollowsLocale,
    // which sets none, would not see the system's own.
    void cleanup() { setUserDecimalSeparatorForTesting(std::nullopt); }
};

void TestConversions::systemSeparatorFollowsLocale()
{
    // The test command runs this test under each locale it names; the
    // support code has made sure the locale exists.
    const QByteArray locale = qgetenv("LUMORA_TEST_LOCALE");
    // A run without the variable fails here instead of passing with nothing known about its
    // locale.
    QVERIFY2(!locale.isEmpty(), "LUMORA_TEST_LOCALE names the locale of the run");
    // A comma is expected for names beginning with "hu" and a point for every other name, so a
    // further locale that writes a comma needs its own case here.
    QCOMPARE(userDecimalSeparator(), locale.startsWith("hu") ? QChar(',') : QChar('.'));
}

// Blanks and one sign may lead, but nothing may follow the digits. In rows that are refused the
// value column is a mere filler: integers() doesn't compare it.
void TestConversions::integers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");

    QTest::newRow("plain") << QByteArray("7") << true << 7;
    QTest::newRow("leading blanks") << QByteArray("   7") << true << 7;
    QTest::newRow("plus") << QByteArray("+7") << true << 7;
    QTest::newRow("minus") << QByteArray("-12") << true << -12;
    // A leading zero doesn't mean octal: 045 is 45, not 4 * 8 + 5 = 37.
    QTest::newRow("leading zeros") << QByteArray("045") << true << 45;
    QTest::newRow("blank then zeros") << QByteArray(" 07") << true << 7;
    // Both hex prefixes give 1 * 16 + 15 = 31, with digits in either case.
    QTest::newRow("dollar hex") << QByteArray("$1F") << true << 31;
    QTest::newRow("0x hex") << QByteArray("0x1f") << true << 31;
    // The sign stands before the prefix, and the digits after it are the magnitude: 0x10 is 16, so
    // the result is -16.
    QTest::newRow("negative hex") << QByteArray("-$10") << true << -16;
    QTest::newRow("max") << QByteArray("2147483647") << true << 2147483647;
    // The smallest int has a magnitude one above the largest, so a reader that gathers a positive
    // int and negates it at the end would refuse this row or overflow.
    QTest::newRow("min") << QByteArray("-2147483648") << true << int(-2147483648LL);
    QTest::newRow("overflow") << QByteArray("2147483648") << false << 0;
    // Too large for 64 bits as well, so a wider accumulator that wraps round must not bring the
    // number back into range.
    QTest::newRow("huge") << QByteArray("99999999999999999999999") << false << 0;
    QTest::newRow("empty") << QByteArray("") << false << 0;
    QTest::newRow("blank only") << QByteArray("  ") << false << 0;
    QTest::newRow("sign only") << QByteArray("-") << false << 0;
    QTest::newRow("trailing blank") << QByteArray("7 ") << false << 0;
    QTest::newRow("trailing newline") << QByteArray("7\n") << false << 0;
    QTest::newRow("real") << QByteArray("7.5") << false << 0;
    QTest::newRow("html") << QByteArray("<html>") << false << 0;
    QTest::newRow("ERR field") << QByteArray("ERR") << false << 0;
    // Of white space only the blank may lead; a tab is refused.
    QTest::newRow("tab") << QByteArray("\t7") << false << 0;
    QTest::newRow("bare dollar") << QByteArray("$") << false << 0;
    QTest::newRow("sign after blank") << QByteArray("- 7") << false << 0;
}

void TestConversions::integers()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    const auto result = tryReadInteger(text);
    // QCOMPARE leaves the function when it fails, so the optional is dereferenced below only when
    // it holds a value.
    QCOMPARE(result.has_value(), ok);
    if (ok)
        QCOMPARE(*result, value);
}

void TestConversions::integerFailureMessage()
{
    try {
        readInteger(QByteArrayView("ERR"));
        // Reached only if nothing was thrown; without it a reader that accepts "ERR" would pass
        // the test.
        QFAIL("no failure");
    } catch (const Failure &f) {
        QCOMPARE(f.message(), QStringLiteral("'ERR' is not a valid integer value"));
    }
}

// The separator column holds one character, which reals() takes with front(). Unlike integers,
// reals may have blanks on both sides.
void TestConversions::reals_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");

    QTest::newRow("comma 47,5") << ","
                                << "47,5" << true << 47.5;
    // The C library's own decimal point never matters: under hu_HU.UTF-8
    // strtod would stop at the "." of the rebuilt "47.4979".
    QTest::newRow("comma 47,4979") << ","
                                   << "47,4979" << true << 47.4979;
    QTest::newRow("comma 16,5908, west of 17") << ","
                                               << "16,5908" << true << 16.5908;
    QTest::newRow("dot 19.0402") << "."
                                 << "19.0402" << true << 19.0402;
    // Only the separator in force counts. The point isn't taken as a second choice, nor skipped as
    // a thousands mark, which would make 475 of this text.
    QTest::newRow("comma rejects dot") << ","
                                       << "47.5" << false << 0.0;
    QTest::newRow("dot 47.5") << "."
                              << "47.5" << true << 47.5;
    QTest::newRow("dot rejects comma") << "."
                                       << "47,5" << false << 0.0;
    QTest::newRow("blanks around") << ","
                                   << "  12  " << true << 12.0;
    QTest::newRow("sign") << ","
                          << "-3" << true << -3.0;
    // The exponent follows the fraction: 1.5 * 10^2 = 150.
    QTest::newRow("exponent") << ","
                              << "1,5E2" << true << 150.0;
    QTest::newRow("negative exponent") << "."
                                       << "15e-1" << true << 1.5;
    QTest::newRow("empty") << ","
                           << "" << false << 0.0;
    QTest::newRow("minus only") << ","
                                << "-" << false << 0.0;
    QTest::newRow("two separators") << ","
                                    << "47,5,1" << false << 0.0;
    QTest::newRow("letters") << ","
                             << "abc" << false << 0.0;
    QTest::newRow("degree sign") << ","
                                 << "12 °C" << false << 0.0;
    QTest::newRow("exponent without digits") << ","
                                             << "1E" << false << 0.0;
    // Digits on one side of the separator are enough, before or after it.
    QTest::newRow("leading separator") << ","
                                       << ",5" << true << 0.5;
    QTest::newRow("trailing separator") << ","
                                        << "5," << true << 5.0;
    // Below the smallest double, about 4.9E-324, a number becomes zero and is accepted, while one
    // above the largest, about 1.8E308, is refused. The C library reports both as out of range, so
    // a reader can't go by that report alone.
    QTest::newRow("too small reads as zero") << ","
                                             << "1E-400" << true << 0.0;
    QTest::newRow("negative too small") << ","
                                        << "-0,0001E-400" << true << 0.0;
    QTest::newRow("too large") << ","
                               << "1E400" << false << 0.0;
    // Overflows through its digits alone: 400 nines are nearly 1E400, with no exponent to give it
    // away.
    QTest::newRow("too many digits") << "," << QString(400, u'9') << false << 0.0;
    // Zero stays zero at any exponent, so a large exponent by itself is no reason to refuse.
    QTest::newRow("zeros before a large exponent") << ","
                                                   << "0,000E999" << true << 0.0;
    // The second character is a digit to Unicode, and QChar::isDigit() would accept it; only 0 to
    // 9 count here.
    QTest::newRow("non-ASCII digit") << "," << QString::fromUtf8("4\u0667") << false << 0.0;
}

void TestConversions::reals()
{
    QFETCH(QString, separator);
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    setUserDecimalSeparatorForTesting(separator.front());
    const auto result = tryReadReal(text);
    QCOMPARE(result.has_value(), ok);
    // QCOMPARE takes doubles as equal when they differ by about one part in 10^12, so a wrong last
    // bit wouldn't show here.
    if (ok)
        QCOMPARE(*result, value);
}

void TestConversions::realFailureMessage()
{
    setUserDecimalSeparatorForTesting(QChar(','));
    try {
        readReal(QStringView(u"47.5"));
        QFAIL("no failure");
    } catch (const Failure &f) {
        QCOMPARE(f.message(), QStringLiteral("'47.5' is not a valid floating point value"));
    }
}

// The expected text is given with a comma only; the test derives the text with a point from it.
void TestConversions::realToText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("comma");

    QTest::newRow("18.9596") << 18.9596 << "18,9596";
    QTest::newRow("47.4979") << 47.4979 << "47,4979";
    QTest::newRow("16.0213") << 16.0213 << "16,0213";
    QTest::newRow("47.5") << 47.5 << "47,5";
    QTest::newRow("whole") << 48.0 << "48";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("negative") << -3.25 << "-3,25";
    // The sum is 0.30000000000000004 as a double; rounded to 15 significant digits it is 0.3, and
    // trailing zeros are dropped.
    QTest::newRow("15 digits") << 0.1 + 0.2 << "0,3";
    QTest::newRow("small fixed") << 0.0001 << "0,0001";
    QTest::newRow("smallest fixed") << 0.00001 << "0,00001";
    // The change to scientific form lies between 0.00001 and this value. The exponent has neither
    // padding nor, as 1E20 below shows, a plus sign.
    QTest::newRow("small scientific") << 0.000001 << "1E-6";
    QTest::newRow("large fixed") << 123456789012345.0 << "123456789012345";
    QTest::newRow("large scientific") << 1e20 << "1E20";
    QTest::newRow("rounds up") << 9.9999999999999999 << "10";
}

void TestConversions::realToText()
{
    QFETCH(double, value);
    QFETCH(QString, comma);
    setUserDecimalSeparatorForTesting(QChar(','));
    // The namespace is needed: inside the class the bare name finds this test slot, which takes no
    // arguments.
    QCOMPARE(lumora::realToText(value), comma);
    setUserDecimalSeparatorForTesting(QChar('.'));
    // replace() changes the string it is called on, so it works on a copy; the comma text is used
    // again below.
    QCOMPARE(lumora::realToText(value), QString(comma).replace(u',', u'.'));
    // What is written reads back as the same text.
    setUserDecimalSeparatorForTesting(QChar(','));
    const auto back = tryReadReal(comma);
    QVERIFY(back.has_value());
    // Texts are compared, not values, because rounding may lose the last bits: 0.1 + 0.2 comes
    // back as 0.3.
    QCOMPARE(lumora::realToText(*back), comma);
}

void TestConversions::dateTime_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");

    // The single-digit hour, minute, second, month and day show which patterns pad with a zero: h,
    // n, m and d don't, nn and ss do. The minute is n, as m is the month.
    const QDateTime morning(QDate(2005, 3, 9), QTime(9, 5, 7));
    const QDateTime afternoon(QDate(2005, 12, 24), QTime(14, 3, 9));
    QTest::newRow("h:nn:ss morning") << morning << "h:nn:ss"
                                     << "9:05:07";
    QTest::newRow("h:nn:ss afternoon") << afternoon << "h:nn:ss"
                                       << "14:03:09";
    QTest::newRow("n") << morning << "n"
                       << "5";
    QTest::newRow("yyyy") << morning << "yyyy"
                          << "2005";
    QTest::newRow("m") << morning << "m"
                       << "3";
    QTest::newRow("m december") << afternoon << "m"
                                << "12";
    QTest::newRow("d") << morning << "d"
                       << "9";
    QTest::newRow("zero date-time") << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << "h:nn:ss"
                                    << "0:00:00";
}

void TestConversions::dateTime()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    // The time passes through a double counted in days, where few seconds are exact fractions, so
    // the formatter must round to the second and not cut: 14:03:09 must not become 14:03:08.
    QCOMPARE(formatDateTime(pattern, toDateTimeValue(when)), text);
}

void TestConversions::dateTimeValue()
{
    QCOMPARE(toDateTimeValue(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    // Day 0 is 30 December 1899, so 1 January 1900 is day 2, and noon adds half a day.
    QCOMPARE(toDateTimeValue(QDateTime(QDate(1900, 1, 1), QTime(12, 0))), 2.5);
    QCOMPARE(formatDateTime(u"h:nn:ss", 0.0), QStringLiteral("0:00:00"));
    // The last second of a day: an error in rounding could carry it into the next date.
    const QDateTime when(QDate(2026, 12, 15), QTime(23, 59, 59));
    QCOMPARE(fromDateTimeValue(toDateTimeValue(when)), when);
}

void TestConversions::cp1250RoundTrip()
{
    // "Győr" and "Hőtérkép" hold letters Latin-1 lacks: ő is 0xF5 in Windows-1250.
    const QByteArray gyor("Gy\xF5r");
    QCOMPARE(fromCp1250(gyor), QStringLiteral("Győr"));
    QCOMPARE(toCp1250(QStringLiteral("Győr")), gyor);
    QCOMPARE(toCp1250(QStringLiteral("Székesfehérvár")), QByteArray("Sz\xE9kesfeh\xE9rv\xE1r"));
    QCOMPARE(fromCp1250(QByteArray("\xC9")), QStringLiteral("É"));
    QCOMPARE(fromCp1250(QByteArray("\xB0")), QStringLiteral("°"));
}

// Every byte and every character as Qt's own Windows-1250 (ICU's) reads and
// writes them: the undefined bytes as the C1 controls of their number, a
// character the code page lacks as SUB, one per character.
void TestConversions::cp1250LikeQt()
{
    QByteArray everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte.append(char(byte));
    QStringDecoder decoder("windows-1250");
    // Qt knows this code page only when it is built with ICU; without that the test stops here,
    // before it compares against nothing.
    QVERIFY(decoder.isValid());
    const QString reference = decoder.decode(everyByte);
    const QString ours = fromCp1250(everyByte);
    QCOMPARE(ours.size(), 256);
    for (int byte = 0; byte < 256; ++byte)
        QVERIFY2(ours[byte] == reference[byte],
            qPrintable(QStringLiteral("byte %1: U+%2, not U+%3")
                           .arg(byte, 2, 16)
                           .arg(ours[byte].unicode(), 4, 16, QLatin1Char('0'))
                           .arg(reference[byte].unicode(), 4, 16, QLatin1Char('0'))));
    // Holds only if no two bytes read as the same character, the undefined ones included.
    QCOMPARE(toCp1250(ours), everyByte);

    // The 'd' keeps the two lone surrogates apart; side by side they would form one valid pair.
    // U+1F600 is such a pair, two QChars that must give a single SUB.
    const QString foreign
        = QStringLiteral("a\u6F22b\U0001F600c\u20AC") + QChar(0xD800) + u'd' + QChar(0xDC00);
    QStringEncoder encoder("windows-1250");
    QCOMPARE(toCp1250(foreign), encoder.encode(foreign));
    // The literal is cut after each \x1A that a letter follows, because b, c and d are hex digits
    // and would be read as part of the escape.
    QCOMPARE(toCp1250(foreign),
        QByteArray("a\x1A"
                   "b\x1A"
                   "c\x80\x1A"
                   "d\x1A"));
    QCOMPARE(fromCp1250(QByteArray()), QString());
    QCOMPARE(toCp1250(QString()), QByteArray());
}

// The limit counts the characters of the result, the ellipsis included.
void TestConversions::shownText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("gyenge, északi szél") << 120
                           << QStringLiteral("gyenge, északi szél");
    // The length 18 is given because the text holds a NUL, at which it would otherwise end. Three
    // blanks follow the ő: one for CR, LF and tab, the text's own, and one for DEL with U+0081.
    QTest::newRow("each run of C0, DEL and C1 controls one blank") << QString::fromUtf8(
        "\x1b[2Jes\xc5\x91\r\n\t \x7f\xc2\x81!\x00x", 18) << 120 << QStringLiteral(" [2Jeső   ! x");
    QTest::newRow("two lines stay apart")
        << QStringLiteral("Felhős.\r\nÉlénk szél") << 120 << QStringLiteral("Felhős. Élénk szél");
    QTest::newRow("exactly the limit") << QString(10, u'a') << 10 << QString(10, u'a');
    QTest::newRow("one more: cut with an ellipsis")
        << QString(11, u'a') << 10 << QString(9, u'a') + QStringLiteral("…");
    // With one place kept for the ellipsis, 11 characters fit, "egy kettő h". The cut goes back to
    // the start of the broken word and drops the blank before it.
    QTest::newRow("cut at a word's start")
        << QStringLiteral("egy kettő három") << 12 << QStringLiteral("egy kettő…");
    // Going back to the word's start would leave only "b", so the word itself is cut: 2 + 37
    // characters and the ellipsis make 40.
    QTest::newRow("a word longer than any of a sentence cut inside")
        << QStringLiteral("b ") + QString(50, u'a') << 40
        << QStringLiteral("b ") + QString(37, u'a') + QStringLiteral("…");
    // 12 characters go in but 10 come out, so the limit must be applied after the controls are
    // joined, not before.
    QTest::newRow("a run of controls counts as one blank") << QStringLiteral("\t\t\t")
            + QString(9, u'a') << 10 << QStringLiteral(" ") + QString(9, u'a');
    // 59 pairs are 118 characters; the next blank would fit as the 119th but is dropped before the
    // ellipsis.
    QTest::newRow("16 MiB of controls and letters")
        << QStringLiteral("\x01\x02z").repeated(16 * 1024 * 1024 / 3) << 120
        << QStringLiteral(" z").repeated(59) + QStringLiteral("…");
    QTest::newRow("only controls") << QStringLiteral("\r\n\x07") << 120 << QStringLiteral(" ");
}

void TestConversions::shownText()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QString, shown);
    QCOMPARE(lumora::shownText(text, limit), shown);
}

// Starts the tests under a QCoreApplication, so they need no display. The .moc file is included
// below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestConversions)
#include "test_conversions.moc"
