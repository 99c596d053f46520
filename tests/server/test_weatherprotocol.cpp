/*
 * Checks the URLs sent to the weather site and the reading of its answers, without any network.
 * URLs are compared as bytes, because letters in Windows-1250 have to pass through unchanged. Raw
 * answer bytes go to the integer and average readers, whose numbers, failure texts and captions
 * are compared. The rows are independent of each other, but two average rows depend on the decimal
 * separator of the user running the test.
 */
#include "base/conversions.h"
#include "server/weatherprotocol.h"

#include <QtTest>

using namespace lumora;

namespace {
// Has no slash at the end, since the expected paths begin with one.
const QByteArray kBase = "http://www.idokep.example";
} // namespace

class TestWeatherProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void maps_data();
    void maps();
    void readingUrls_data();
    void readingUrls();
    void siteUrls_data();
    void siteUrls();
    void integerAnswers_data();
    void integerAnswers();
    void averageAnswers_data();
    void averageAnswers();
};

void TestWeatherProtocol::maps_data()
{
    QTest::addColumn<MapKind>("kind");
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("heat map") << MapKind::Hoterkep << kBase + "/kep.php?kep=hoterkep"
                              << QStringLiteral("mo_hoterkep.jpg");
    // The query does not follow the enumerator: Lumora asks for felhokep, and Szelterkep below for
    // legnyomasterkep, while the file names do follow it. Neither text can be derived from the
    // other.
    QTest::newRow("cloud picture")
        << MapKind::Lumora << kBase + "/kep.php?kep=felhokep" << QStringLiteral("mo_lumora.jpg");
    QTest::newRow("wind map") << MapKind::Szelterkep << kBase + "/kep.php?kep=legnyomasterkep"
                              << QStringLiteral("mo_szelterkep.jpg");
}

void TestWeatherProtocol::maps()
{
    QFETCH(MapKind, kind);
    QFETCH(QByteArray, url);
    QFETCH(QString, fileName);
    QCOMPARE(mapUrl(kBase, kind), url);
    QCOMPARE(mapFileName(kind), fileName);
}

void TestWeatherProtocol::readingUrls_data()
{
    QTest::addColumn<QByteArray>("mod");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<QByteArray>("url");

    // The location part brings its own leading "&", so it follows the mod value directly. Zero is
    // a valid coordinate and is written out.
    QTest::newRow("code at x=0, y=611") << QByteArray(kModWeatherCode) << pixelLocationPart(0, 611)
                                        << kBase + "/getdata.php?mod=ido&x=0&y=611";
    QTest::newRow("temperature at x=412, y=305")
        << QByteArray(kModTemperature) << pixelLocationPart(412, 305)
        << kBase + "/getdata.php?mod=hom&x=412&y=305";
    // A city takes the place of x and y, under the parameter varos.
    QTest::newRow("weather text of a city")
        << QByteArray(kModWeatherText) << cityLocationPart("Budapest")
        << kBase + "/getdata.php?mod=idotext&varos=Budapest";
    // Blanks and Windows-1250 letters go in byte for byte.
    QTest::newRow("city with blank and accents")
        << QByteArray(kModWindText) << cityLocationPart("Sz\xe9kesfeh\xe9rv\xe1r K\xf5")
        << kBase + "/getdata.php?mod=szeltext&varos=Sz\xe9kesfeh\xe9rv\xe1r K\xf5";
    QTest::newRow("wind code at the corner")
        << QByteArray(kModWindCode) << pixelLocationPart(839, 0)
        << kBase + "/getdata.php?mod=szel&x=839&y=0";
}

void TestWeatherProtocol::readingUrls()
{
    QFETCH(QByteArray, mod);
    QFETCH(QByteArray, location);
    QFETCH(QByteArray, url);
    QCOMPARE(readingUrl(kBase, mod, location), url);
}

void TestWeatherProtocol::siteUrls_data()
{
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArray>("average");
    QTest::addColumn<QByteArray>("download");

    // The version address starts with the bare host, while the average and download pages keep the
    // scheme.
    QTest::newRow("site") << kBase << QByteArray("www.idokep.example")
                          << QByteArray("www.idokep.example/rss/vavudu.ver") << kBase + "/atlag.php"
                          << kBase + "/?oldal=download";
    // The port belongs to the host text; without it the version file would be looked for on port
    // 80.
    QTest::newRow("demo site with port")
        << QByteArray("http://localhost:8470") << QByteArray("localhost:8470")
        << QByteArray("localhost:8470/rss/vavudu.ver")
        << QByteArray("http://localhost:8470/atlag.php")
        << QByteArray("http://localhost:8470/?oldal=download");
}

void TestWeatherProtocol::siteUrls()
{
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, average);
    QFETCH(QByteArray, download);
    QCOMPARE(siteHost(base), host);
    QCOMPARE(versionFileUrl(base), version);
    // Stated apart from the comparison above, so that a row with a scheme in its expected text
    // would fail as well.
    QVERIFY(!versionFileUrl(base).contains("://"));
    QCOMPARE(averageUrl(base), average);
    QCOMPARE(downloadPageUrl(base), download);
}

void TestWeatherProtocol::integerAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("defaultValue");
    QTest::addColumn<int>("value");

    // Leading blanks, a sign and "$" for hexadecimal are accepted: "$1A" is 1 * 16 + 10 = 26.
    QTest::newRow("7") << QByteArray("7") << 0 << 7;
    QTest::newRow("leading blank") << QByteArray(" 7") << 0 << 7;
    QTest::newRow("plus") << QByteArray("+7") << 0 << 7;
    QTest::newRow("minus") << QByteArray("-12") << 0 << -12;
    QTest::newRow("hexadecimal") << QByteArray("$1A") << 0 << 26;
    // The number has to reach the end of the answer. "7" followed by a line break or a blank gives
    // the default 0, not 7.
    QTest::newRow("line break after") << QByteArray("7\n") << 0 << 0;
    QTest::newRow("CR LF after") << QByteArray("7\r\n") << 0 << 0;
    QTest::newRow("trailing blank") << QByteArray("7 ") << 0 << 0;
    QTest::newRow("empty") << QByteArray() << 0 << 0;
    QTest::newRow("real") << QByteArray("7.5") << 0 << 0;
    QTest::newRow("html page") << QByteArray("<html><body>404</body></html>") << 0 << 0;
    // One above the largest 32-bit integer, 2147483647. It gives the default and must not wrap
    // round to a negative number.
    QTest::newRow("overflow") << QByteArray("2147483648") << 0 << 0;
    // With -1 as default a failed wind code stays distinct from code 0; the next row shows that a
    // readable code still wins over it.
    QTest::newRow("wind code default") << QByteArray("n/a") << -1 << -1;
    QTest::newRow("wind code") << QByteArray("3") << -1 << 3;
}

void TestWeatherProtocol::integerAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, defaultValue);
    QFETCH(int, value);
    QCOMPARE(readIntegerAnswer(answer, defaultValue), value);
}

void TestWeatherProtocol::averageAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("shown");

    // " °C" in Windows-1250 is blank, 0xB0, 'C'.
    QTest::newRow("12.5 °C") << QByteArray("12.5 \xb0"
                                           "C")
                             << true << 12.0 << QString() << QStringLiteral("12.5 °C");
    // The literals are split before the C because it is a hexadecimal digit and would be read as
    // part of the escape. Five bytes are cut from the end of this 7-byte answer, leaving "-3", so
    // the value is -3 and not -3.5.
    QTest::newRow("-3.5 °C") << QByteArray("-3.5 \xb0"
                                           "C")
                             << true << -3.0 << QString() << QStringLiteral("-3.5 °C");
    // Answers of 4 and 5 bytes lose only the three bytes of the unit: "5" is left here and "-5" in
    // the next row.
    QTest::newRow("5 °C") << QByteArray("5 \xb0"
                                        "C")
                          << true << 5.0 << QString() << QStringLiteral("5 °C");
    QTest::newRow("-5 °C") << QByteArray("-5 \xb0"
                                         "C")
                           << true << -5.0 << QString() << QStringLiteral("-5 °C");
    // With 6 bytes the longer cut applies: five go and only "-" is left, which is no number. The
    // caption still shows -12.
    QTest::newRow("-12 °C") << QByteArray(
        "-12 \xb0"
        "C") << false << 0.0 << QStringLiteral("'-' is not a valid floating point value")
                            << QStringLiteral("-12 °C");
    // Nothing is left of a bare unit, and the failure text quotes the empty remainder.
    QTest::newRow("°C") << QByteArray("\xb0"
                                      "C")
                        << false << 0.0 << QStringLiteral("'' is not a valid floating point value")
                        << QStringLiteral("°C");
    QTest::newRow("empty") << QByteArray() << false << 0.0
                           << QStringLiteral("'' is not a valid floating point value")
                           << QStringLiteral("");
    // What survives the cut is read with the user's decimal separator.
    const bool comma = userDecimalSeparator() == QChar(',');
    // The cut leaves "12,5" of the 9 bytes. With a comma as separator this row gives 12.5 and the
    // next one fails; with any other separator the expectations are the other way round.
    QTest::newRow("separator survives the cut")
        << QByteArray("12,575 \xb0"
                      "C")
        << comma << (comma ? 12.5 : 0.0)
        << (comma ? QString() : QStringLiteral("'12,5' is not a valid floating point value"))
        << QStringLiteral("12,575 °C");
    QTest::newRow("point survives the cut")
        << QByteArray("12.575 \xb0"
                      "C")
        << !comma << (comma ? 0.0 : 12.5)
        << (comma ? QStringLiteral("'12.5' is not a valid floating point value") : QString())
        << QStringLiteral("12.575 °C");
}

void TestWeatherProtocol::averageAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    QFETCH(double, value);
    QFETCH(QString, failure);
    QFETCH(QString, shown);

    const AverageAnswer result = readAverageAnswer(answer);
    // The caption shows the whole answer, also when its number fails.
    QCOMPARE(result.caption, QStringLiteral("Magyarország átlagos hőmérséklete: ") + shown);
    // Checked before the value is read, since a failed answer holds none.
    QCOMPARE(result.value.has_value(), ok);
    if (ok)
        QCOMPARE(*result.value, value);
    // Compared for good answers too, where the failure text has to be empty.
    QCOMPARE(result.failure, failure);
}

QTEST_GUILESS_MAIN(TestWeatherProtocol)
#include "test_weatherprotocol.moc"
