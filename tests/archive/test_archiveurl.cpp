/*
 * Checks the two steps that turn a city's coordinate string and a date into an address. The first
 * step must join base, coordinates and date as raw bytes, leaving blanks and Windows-1250 letters
 * alone; the second must turn that into a QUrl which percent-encodes those bytes one by one. The
 * second test feeds the output of the first step into the second, so a fault in the first step can
 * fail both. Only values are compared, and nothing is requested from the host.
 */
#include "archive/archiveurl.h"

#include <QTest>

using lumora::archiveUrl;
using lumora::browserUrl;

namespace {
const QByteArray base = "http://localhost:8470";
// "Érd 345 210" and "Székesfehérvár 301 230" in Windows-1250.
const QByteArray erd = "\xC9rd 345 210";
// A hex escape runs on through following hex digits, so the letter after each one must not be 0-9
// or a-f; k and r end it here.
const QByteArray fehervar = "Sz\xE9kesfeh\xE9rv\xE1r 301 230";
} // namespace

class TestArchiveUrl : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a _data slot first, then the slot of the same name once per row.
    void buildsTheArchiveUrl_data();
    void buildsTheArchiveUrl();
    void browserUrlKeepsTheBytes_data();
    void browserUrlKeepsTheBytes();
};

void TestArchiveUrl::buildsTheArchiveUrl_data()
{
    QTest::addColumn<QByteArray>("coords");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("9 March 2005") << QByteArray("E") << QDate(2005, 3, 9)
                                  << base + "/archive.php?varos=E&ev=2005&honap=3&nap=9";
    QTest::newRow("24 December 2005")
        << QByteArray("Szeged 433 296") << QDate(2005, 12, 24)
        << base + "/archive.php?varos=Szeged 433 296&ev=2005&honap=12&nap=24";
    QTest::newRow("blanks and accents unchanged")
        << fehervar << QDate(2010, 1, 1)
        << base + "/archive.php?varos=" + fehervar + "&ev=2010&honap=1&nap=1";
    QTest::newRow("accented capital first")
        << erd << QDate(1999, 10, 31)
        << base + "/archive.php?varos=" + erd + "&ev=1999&honap=10&nap=31";
    // Only the year is padded: 987 becomes 0987, while month 6 and day 5 stay single digits.
    QTest::newRow("year in four digits") << QByteArray("E") << QDate(987, 6, 5)
                                         << base + "/archive.php?varos=E&ev=0987&honap=6&nap=5";
}

void TestArchiveUrl::buildsTheArchiveUrl()
{
    QFETCH(QByteArray, coords);
    QFETCH(QDate, date);
    QFETCH(QByteArray, expected);
    QCOMPARE(archiveUrl(base, coords, date), expected);
}

void TestArchiveUrl::browserUrlKeepsTheBytes_data()
{
    QTest::addColumn<QByteArray>("coords");
    QTest::addColumn<QByteArray>("encodedQuery");

    QTest::newRow("plain") << QByteArray("E") << QByteArray("varos=E&ev=2005&honap=3&nap=9");
    QTest::newRow("blanks") << QByteArray("Szeged 433 296")
                            << QByteArray("varos=Szeged%20433%20296&ev=2005&honap=3&nap=9");
    QTest::newRow("accented capital")
        << erd << QByteArray("varos=%C9rd%20345%20210&ev=2005&honap=3&nap=9");
    QTest::newRow("accented small letters")
        << fehervar << QByteArray("varos=Sz%E9kesfeh%E9rv%E1r%20301%20230&ev=2005&honap=3&nap=9");
    // Read as UTF-8 these bytes would be invalid and get replaced; each must give its own escape,
    // 0x80 as %80.
    QTest::newRow("every high byte")
        << QByteArray("\x80\xA0\xFF") << QByteArray("varos=%80%A0%FF&ev=2005&honap=3&nap=9");
}

void TestArchiveUrl::browserUrlKeepsTheBytes()
{
    QFETCH(QByteArray, coords);
    QFETCH(QByteArray, encodedQuery);

    // The date is fixed, so each row's encodedQuery must end in ev=2005&honap=3&nap=9.
    const QUrl url = browserUrl(archiveUrl(base, coords, QDate(2005, 3, 9)));
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), QStringLiteral("http"));
    QCOMPARE(url.host(), QStringLiteral("localhost"));
    QCOMPARE(url.port(), 8470);
    QCOMPARE(url.path(), QStringLiteral("/archive.php"));
    // The default format may show %20 as a blank, so the fully encoded form is asked for.
    QCOMPARE(url.query(QUrl::FullyEncoded).toLatin1(), encodedQuery);
    QCOMPARE(url.toEncoded(), base + "/archive.php?" + encodedQuery);
    // Decoded, the query is the very bytes of the archive URL.
    QCOMPARE(QByteArray::fromPercentEncoding(encodedQuery),
        "varos=" + coords + "&ev=2005&honap=3&nap=9");
}

QTEST_GUILESS_MAIN(TestArchiveUrl)
#include "test_archiveurl.moc"
