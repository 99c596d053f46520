// The demo site's resources: maps, average, readings, version file, pages,
// and the request log.

#include "base/conversions.h"
#include "demotestdata.h"
#include "support/demosite.h"

#include <QImage>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace lumora;
using namespace lumora::test;

namespace {

// Codes that a "mod=ido" answer may hold. readings() tests membership alone, so the order of the
// entries has no meaning.
const QSet<int> kConditionCodes { 0, 10, 21, 22, 23, 30, 41, 43, 44, 51, 52, 61, 62, 63, 81, 83, 90,
    92, 93, 100 };
// Phrases that a "mod=idotext" answer may be. The answer is decoded from windows-1250 first and
// must equal an entry as a whole.
const QStringList kConditionTexts {
    QStringLiteral("Derült"),
    QStringLiteral("Gyengén felhős"),
    QStringLiteral("Közepesen felhős"),
    QStringLiteral("Erősen felhős"),
    QStringLiteral("Borult"),
    QStringLiteral("Ködös"),
    QStringLiteral("Szitálás"),
    QStringLiteral("Gyenge eső"),
    QStringLiteral("Eső"),
    QStringLiteral("Zápor"),
    QStringLiteral("Ónos eső"),
    QStringLiteral("Gyenge havazás"),
    QStringLiteral("Havazás"),
    QStringLiteral("Erős havazás"),
    QStringLiteral("Havas eső"),
    QStringLiteral("Hózápor"),
    QStringLiteral("Zivatar"),
    QStringLiteral("Zivatar záporral"),
    QStringLiteral("Zivatar jégesővel"),
    QStringLiteral("Párás"),
};

// Gives the number when the body is digits with an optional minus, else nothing. The pattern comes
// first because toInt() returns 0 for text it can't read, and 0 is also an accepted code. So "12"
// gives 12, while "12 C" and an empty body give nullopt.
std::optional<int> integerAnswer(const QByteArray &body)
{
    static const QRegularExpression integer(QStringLiteral("^-?[0-9]+$"));
    if (!integer.match(QString::fromLatin1(body)).hasMatch())
        return std::nullopt;
    return body.toInt();
}

} // namespace

class TestDemoSiteResources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { m_site.reset(); }
    // Qt Test runs this before each test function and each data row. The clock goes back to the
    // same minute, so a test that moves it need not restore it.
    void init() { QVERIFY(m_site->control("reset=1&time=2026-07-12T16:30")); }

    void saysWhereItListens();

    void maps_data();
    void maps();
    void mapsDifferFromEachOther();
    void mapsChangeWithTheTime();

    void average();

    void readings_data();
    void readings();
    void cityNameAndItsPixelAgree();
    void readingsVaryWithPlaceAndTime();

    void versionFile();
    void archivePage();
    void archiveLinksStayOnTheSite();
    void downloadPage();

    void unknownResources_data();
    void unknownResources();

    void rawTargetIsLoggedByteForByte();
    void headersAreLoggedInOrder();
    void controlAndLogAreNotLogged();

private:
    // One site serves all the tests, so what a control command sets outlives the test function
    // that sent it, until a later command changes it.
    std::unique_ptr<DemoSite> m_site;
};

// Runs before the first init(), which already needs m_site. If the check fails here, Qt Test skips
// the test functions instead of letting them run without a site.
void TestDemoSiteResources::initTestCase()
{
    m_site = std::make_unique<DemoSite>(demoSiteArgs());
    QVERIFY(m_site->isRunning());
}

void TestDemoSiteResources::saysWhereItListens()
{
    QVERIFY(m_site->port() != 0);
    QVERIFY(m_site->controlPort() != 0);
    QCOMPARE(m_site->baseUrl(), "http://127.0.0.1:" + QByteArray::number(m_site->port()));
    QCOMPARE(m_site->serverAddress(), "127.0.0.1:" + QByteArray::number(m_site->port()));
    QCOMPARE(m_site->get("/rss/vavudu.ver").status, 200);
}

void TestDemoSiteResources::maps_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("heat map") << QByteArray("hoterkep");
    QTest::newRow("cloud picture") << QByteArray("felhokep");
    QTest::newRow("wind and pressure") << QByteArray("legnyomasterkep");
}

void TestDemoSiteResources::maps()
{
    QFETCH(QByteArray, kind);
    const DemoSite::Answer answer = m_site->get("/kep.php?kep=" + kind);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("Content-Type"), QByteArray("image/jpeg"));
    QCOMPARE(answer.header("Content-Length").toLongLong(), answer.body.size());
    // A JPEG starts with the marker FF D8, and the FF after it opens the next marker.
    QVERIFY(answer.body.startsWith("\xff\xd8\xff"));

    const QImage image = QImage::fromData(answer.body, "JPG");
    QCOMPARE(image.size(), QSize(840, 612));
    // A real picture, not a flat fill: many colours across the map.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
        // The mask drops the alpha and the low four bits of each channel, so 0xff123456 counts as
        // 0x103050 and slight JPEG noise adds few colours. The steps of seven take 120 by 88
        // samples.
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y) & 0xf0f0f0);
    }
    QVERIFY2(colours.size() > 100, qPrintable(QString::number(colours.size())));
}

// Two kinds served from one picture would show up as equal bodies. Empty bodies are ruled out
// first, because a single empty answer would differ from the others and pass.
void TestDemoSiteResources::mapsDifferFromEachOther()
{
    const QByteArray heat = m_site->get("/kep.php?kep=hoterkep").body;
    const QByteArray clouds = m_site->get("/kep.php?kep=felhokep").body;
    const QByteArray wind = m_site->get("/kep.php?kep=legnyomasterkep").body;
    QVERIFY(!heat.isEmpty() && !clouds.isEmpty() && !wind.isEmpty());
    QVERIFY(heat != clouds);
    QVERIFY(clouds != wind);
    QVERIFY(heat != wind);
}

// Draws the map at 16:30, at 16:45 and at 16:30 again. The last must match the first byte for
// byte, so nothing that changes between requests, such as a random seed, may take part.
void TestDemoSiteResources::mapsChangeWithTheTime()
{
    const QByteArray first = m_site->get("/kep.php?kep=hoterkep").body;
    QVERIFY(m_site->control("time=2026-07-12T16:45"));
    const QByteArray later = m_site->get("/kep.php?kep=hoterkep").body;
    QVERIFY(m_site->control("time=2026-07-12T16:30"));
    const QByteArray again = m_site->get("/kep.php?kep=hoterkep").body;
    QVERIFY(!first.isEmpty());
    QVERIFY(first != later);
    QCOMPARE(again, first); // the same moment draws the same map
}

void TestDemoSiteResources::average()
{
    const DemoSite::Answer answer = m_site->get("/atlag.php");
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.header("Content-Type").contains("windows-1250"));
    // "12.5 °C" with the degree sign as the single byte 0xB0.
    static const QRegularExpression shape(QStringLiteral("^-?[0-9]{1,2}\\.[0-9] \\x{B0}C$"));
    // Latin-1 decoding keeps byte B0 as U+00B0, which the pattern asks for. UTF-8 would send C2
    // B0, and the extra character before the degree sign would break the match.
    QVERIFY2(shape.match(QString::fromLatin1(answer.body)).hasMatch(), answer.body.constData());
    QVERIFY(!answer.body.contains('\xc2')); // no UTF-8
}

// Crosses five kinds of reading with five ways to name a place, 25 rows in all. The names are raw
// windows-1250 bytes without percent encoding, \xe9 being é. The unknown name must still get a
// normal reading, not an error.
void TestDemoSiteResources::readings_data()
{
    QTest::addColumn<QByteArray>("mod");
    QTest::addColumn<QByteArray>("location");
    const QList<QPair<const char *, QByteArray>> places {
        { "plain name", "varos=Budapest" },
        { "accented name", "varos=Sz\xe9kesfeh\xe9rv\xe1r" },
        { "name with a blank", "varos=\xc9rd Parkv\xe1ros" },
        { "pixel", "x=412&y=305" },
        { "unknown name", "varos=Sehol Sincs\xf5" },
    };
    for (const char *mod : { "idotext", "ido", "szel", "szeltext", "hom" }) {
        for (const auto &[what, location] : places)
            QTest::addRow("%s, %s", mod, what) << QByteArray(mod) << location;
    }
}

void TestDemoSiteResources::readings()
{
    QFETCH(QByteArray, mod);
    QFETCH(QByteArray, location);
    const DemoSite::Answer answer = m_site->get("/getdata.php?mod=" + mod + '&' + location);
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.header("Content-Type").contains("windows-1250"));
    const QByteArray &body = answer.body;
    if (mod == "ido") {
        // The && stops before the dereference when the body is no integer, so a bad body fails the
        // check instead of reading an empty optional.
        QVERIFY2(integerAnswer(body) && kConditionCodes.contains(*integerAnswer(body)),
            body.constData());
    } else if (mod == "hom") {
        // Both limits lie outside the range: -39 and 44 pass, -40 and 45 don't.
        QVERIFY2(integerAnswer(body) && *integerAnswer(body) > -40 && *integerAnswer(body) < 45,
            body.constData());
    } else if (mod == "szel") {
        const auto code = integerAnswer(body);
        // A wind code is 0 or has tens from 1 to 5 and units from 1 to 8. So 38 passes (3 and 8),
        // while 30, 19 and 61 fail. The ranges are as wide as the five strengths and eight
        // directions in the text pattern below.
        QVERIFY2(code
                && (*code == 0
                    || (*code / 10 >= 1 && *code / 10 <= 5 && *code % 10 >= 1 && *code % 10 <= 8)),
            body.constData());
    } else if (mod == "idotext") {
        QVERIFY2(kConditionTexts.contains(fromCp1250(body)), qPrintable(fromCp1250(body)));
    } else {
        // This branch takes each kind not named above, for the present rows "szeltext". A new kind
        // in readings_data() would be checked as wind text unless it gets its own branch.
        static const QRegularExpression wind(QStringLiteral(
            "^(Szélcsend|(Gyenge|Mérsékelt|Élénk|Erős|Viharos) "
            "(északi|északkeleti|keleti|délkeleti|déli|délnyugati|nyugati|északnyugati) szél)$"));
        QVERIFY2(wind.match(fromCp1250(body)).hasMatch(), qPrintable(fromCp1250(body)));
    }
}

// The d in the second name is written \x64 because a hex escape takes in the hex digits that
// follow it: \xf3d would be read as one character.
void TestDemoSiteResources::cityNameAndItsPixelAgree()
{
    // The pixels of the test list: a city's readings are those of its pixel.
    const QList<QPair<QByteArray, QByteArray>> cities {
        { "Gy\xf5r", "x=236&y=215" },
        { "H\xf3\x64mez\xf5v\xe1s\xe1rhely", "x=608&y=476" },
        { "\xc9rd Parkv\xe1ros", "x=414&y=280" },
    };
    for (const auto &[name, pixel] : cities) {
        for (const char *mod : { "idotext", "ido", "szel", "szeltext", "hom" }) {
            const QByteArray byName
                = m_site->get(QByteArray("/getdata.php?mod=") + mod + "&varos=" + name).body;
            const QByteArray byPixel
                = m_site->get(QByteArray("/getdata.php?mod=") + mod + '&' + pixel).body;
            // Two empty bodies would compare equal, so they are ruled out first.
            QVERIFY(!byName.isEmpty());
            QCOMPARE(byName, byPixel);
        }
    }
}

// Four moments at five places give 20 samples of each kind, and the sets drop repeats. Eight
// temperatures are more than time alone (4) or place alone (5) could give if each fixed a single
// value.
void TestDemoSiteResources::readingsVaryWithPlaceAndTime()
{
    QSet<QByteArray> temperatures, conditions, winds;
    for (const char *time :
        { "2026-01-15T06:00", "2026-04-10T12:00", "2026-07-12T16:30", "2026-10-20T22:00" }) {
        QVERIFY(m_site->control(QByteArray("time=") + time));
        for (const char *place :
            { "x=60&y=300", "x=431&y=257", "x=780&y=249", "x=582&y=506", "x=614&y=166" }) {
            temperatures.insert(m_site->get(QByteArray("/getdata.php?mod=hom&") + place).body);
            conditions.insert(m_site->get(QByteArray("/getdata.php?mod=idotext&") + place).body);
            winds.insert(m_site->get(QByteArray("/getdata.php?mod=szeltext&") + place).body);
        }
    }
    QVERIFY2(temperatures.size() >= 8, qPrintable(QString::number(temperatures.size())));
    QVERIFY2(conditions.size() >= 3, qPrintable(QString::number(conditions.size())));
    QVERIFY2(winds.size() >= 4, qPrintable(QString::number(winds.size())));
}

// The changed version must hold until "none" takes it back. The command is the key "fault" with
// the value "version=131", so the value has an equals sign of its own.
void TestDemoSiteResources::versionFile()
{
    QCOMPARE(m_site->get("/rss/vavudu.ver").body, QByteArray("130"));
    QVERIFY(m_site->control("fault=version=131"));
    QCOMPARE(m_site->get("/rss/vavudu.ver").body, QByteArray("131"));
    QVERIFY(m_site->control("fault=none"));
    QCOMPARE(m_site->get("/rss/vavudu.ver").body, QByteArray("130"));
}

// The request spells the city without accents and the title must have them, so echoing the
// parameter would not be enough.
void TestDemoSiteResources::archivePage()
{
    const DemoSite::Answer answer
        = m_site->get("/archive.php?varos=31 Szekesfehervar 345 323&ev=2005&honap=3&nap=9");
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("Content-Type"), QByteArray("text/html; charset=windows-1250"));
    const QByteArray &page = answer.body;
    QVERIFY(page.contains("charset=windows-1250\">"));
    const qsizetype titleStart = page.indexOf("<title>"), titleEnd = page.indexOf("</title>");
    QVERIFY(titleStart >= 0 && titleEnd > titleStart);
    const QString title = fromCp1250(page.mid(titleStart, titleEnd - titleStart));
    QVERIFY2(title.contains(QStringLiteral("Székesfehérvár")), qPrintable(title));
    QVERIFY2(title.contains(QStringLiteral("2005. március 9.")), qPrintable(title));
    QCOMPARE(page.count("<tr>"), 25); // the heading and one row an hour
    // The literal is split because C is a hex digit: written together, \xb0C would be read as one
    // escape. The heading row has no such cell, hence 24 and not 25.
    QCOMPARE(page.count("\xb0"
                        "C</td>"),
        24);
}

void TestDemoSiteResources::archiveLinksStayOnTheSite()
{
    const QByteArray page
        = m_site->get("/archive.php?varos=40 \xc9rd%20Parkv\xe1ros 414 280&ev=2005&honap=3&nap=9")
              .body;
    static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    QStringList links;
    for (const auto &m : href.globalMatch(QString::fromLatin1(page)))
        links.append(m.captured(1));
    // Guards the loop, which would pass on an empty list, and the first() call after it.
    QVERIFY(links.size() >= 3);
    // One leading slash stays on the host, while two would start the name of another host.
    for (const QString &link : links)
        QVERIFY2(link.startsWith(u'/') && !link.startsWith(QLatin1String("//")), qPrintable(link));

    // The previous day's link leads to that day's page of the same city.
    const QByteArray previous = links.first().toLatin1().replace("&amp;", "&");
    // The page writes & as &amp; inside the attribute, so the entity is undone before the request,
    // and toLatin1() gives back the bytes that fromLatin1() widened. The link to the previous day
    // has to stay the first on the page.
    const DemoSite::Answer answer = m_site->get(previous);
    QCOMPARE(answer.status, 200);
    QVERIFY(fromCp1250(answer.body).contains(QStringLiteral("<h1>Érd Parkváros</h1>")));
    QVERIFY(fromCp1250(answer.body).contains(QStringLiteral("2005. március 8.")));
}

void TestDemoSiteResources::downloadPage()
{
    const DemoSite::Answer answer = m_site->get("/?oldal=download");
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.header("Content-Type").startsWith("text/html"));
    QVERIFY(fromCp1250(answer.body).contains(QStringLiteral("<title>Letöltés</title>")));
}

// A known path with an unknown value must give 404 just like an unknown path, with no default in
// its place. Unknown cities differ: readings() expects 200 for them.
void TestDemoSiteResources::unknownResources_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("unknown path") << QByteArray("/nincs/ilyen.php");
    QTest::newRow("unknown map") << QByteArray("/kep.php?kep=holdterkep");
    QTest::newRow("unknown reading") << QByteArray("/getdata.php?mod=para&varos=Budapest");
    QTest::newRow("unknown page") << QByteArray("/?oldal=semmi");
}

void TestDemoSiteResources::unknownResources()
{
    QFETCH(QByteArray, target);
    const DemoSite::Answer answer = m_site->get(target);
    QCOMPARE(answer.status, 404);
    QVERIFY(answer.body.contains("<h1>404"));
}

// Sends the request by hand so that blanks and high bytes go out as written. The logged target
// must hold them all, so it can't end at the first blank after "GET ": it runs up to the closing "
// HTTP/1.0".
void TestDemoSiteResources::rawTargetIsLoggedByteForByte()
{
    m_site->clearLog();
    const QByteArray target
        = "/getdata.php?mod=hom&varos=Sz\xe9kesfeh\xe9rv\xe1r  \xf5r\xfcl\xf5 \x80\xff";
    const QByteArray line = "GET " + target + " HTTP/1.0";
    const DemoSite::Answer answer = m_site->send(line + "\r\nHost: localhost\r\n\r\n");
    QCOMPARE(answer.status, 200);
    QVERIFY(integerAnswer(answer.body)); // an unknown name still answers

    const QList<DemoSite::Request> requests = m_site->requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].line, line);
    QCOMPARE(requests[0].target, target);
    QCOMPARE(requests[0].raw, line + "\r\nHost: localhost\r\n\r\n");
}

void TestDemoSiteResources::headersAreLoggedInOrder()
{
    m_site->clearLog();
    const QList<QByteArray> headers { "Host: localhost:8470",
        "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff",
        "Referer: http://localhost:8470/", "Content-type: application/x-www-form-urlencoded" };
    m_site->send("GET /atlag.php HTTP/1.0\r\n" + headers.join("\r\n") + "\r\n\r\n");
    m_site->get("/rss/vavudu.ver");
    const QList<DemoSite::Request> requests = m_site->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].line, QByteArray("GET /atlag.php HTTP/1.0"));
    QCOMPARE(requests[0].headers, headers);
    QCOMPARE(requests[1].target, QByteArray("/rss/vavudu.ver"));
}

// Neither an empty command nor a log request may leave an entry. The plain request after them must
// leave one, which shows that the log was empty by rule and not because logging had stopped.
void TestDemoSiteResources::controlAndLogAreNotLogged()
{
    m_site->clearLog();
    const QByteArray getLog = "GET /_log HTTP/1.0\r\n\r\n";
    QVERIFY(m_site->control(""));
    QCOMPARE(DemoSite::exchange(m_site->controlPort(), getLog).status, 200);
    QVERIFY(m_site->requests().isEmpty());
    m_site->get("/atlag.php");
    QCOMPARE(m_site->requests().size(), 1);
    // "/_log" serves the same entries as the file.
    QCOMPARE(DemoSite::parseLog(DemoSite::exchange(m_site->controlPort(), getLog).body).size(), 1);
}

QTEST_GUILESS_MAIN(TestDemoSiteResources)
#include "test_demosite_resources.moc"
