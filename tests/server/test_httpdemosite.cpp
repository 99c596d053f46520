#include "scriptedpeer.h"
#include "support/tinyproxy.h"

#include "server/httpclient.h"
#include "server/weatherprotocol.h"
#include "support/demosite.h"

#include <QTemporaryDir>
#include <QtTest>

#include <limits>

using namespace lumora;
using namespace lumora::test;

// Every request of a refresh and of the update notice, built by the protocol
// functions and fetched by the client from the demo site: directly (the
// site's host name looked up) and through tinyproxy.
class TestHttpDemoSite : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void resources_data();
    void resources();

private:
    std::unique_ptr<DemoSite> m_site;
    std::unique_ptr<Tinyproxy> m_proxy;
    std::unique_ptr<HttpClient> m_client;
    QTemporaryDir m_dir;
};

namespace {
enum class Reading { Text, Integer, Average, Version, Map };
const QByteArray kReferer = "http://referer.example/lumora.html";
} // namespace

Q_DECLARE_METATYPE(Reading)

void TestHttpDemoSite::initTestCase()
{
    m_site = std::make_unique<DemoSite>();
    QVERIFY(m_site->isRunning());
    QVERIFY(m_site->port() != 0);
    // Without tinyproxy the proxy rows fail: scripts/deps.sh installs it.
    m_proxy = std::make_unique<Tinyproxy>();
    QVERIFY2(m_proxy->isReady(), m_proxy->output().constData());
    QVERIFY(m_dir.isValid());
}

void TestHttpDemoSite::init()
{
    m_client = std::make_unique<HttpClient>();
    m_client->setReferer(kReferer);
    QVERIFY(m_client->TestConnection(m_site->serverAddress().split(':').first(), m_site->port()));
    m_site->clearLog();
}

void TestHttpDemoSite::resources_data()
{
    QTest::addColumn<bool>("viaProxy");
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<Reading>("reading");
    QTest::addColumn<QByteArray>("target");

    const QByteArray base = "http://localhost:{port}";
    const QByteArray city = cityLocationPart("\xc9rd Parkv\xe1ros");
    const QByteArray pixel = pixelLocationPart(412, 305);
    struct Row
    {
        const char *name;
        QByteArray url;
        Reading reading;
        bool proxyToo;
    };
    const QList<Row> rows {
        { "average", averageUrl(base), Reading::Average, true },
        { "weather text, city with blank", readingUrl(base, kModWeatherText, city), Reading::Text,
            false },
        { "weather code, pixel", readingUrl(base, kModWeatherCode, pixel), Reading::Integer, true },
        { "wind code, accented city", readingUrl(base, kModWindCode, cityLocationPart("Gy\xf5r")),
            Reading::Integer, true },
        { "wind text, pixel", readingUrl(base, kModWindText, pixel), Reading::Text, true },
        { "temperature, city with blank", readingUrl(base, kModTemperature, city), Reading::Integer,
            false },
        { "version file without scheme", versionFileUrl(base), Reading::Version, true },
        { "heat map", mapUrl(base, MapKind::Hoterkep), Reading::Map, true },
        { "cloud picture", mapUrl(base, MapKind::Lumora), Reading::Map, true },
        { "wind map", mapUrl(base, MapKind::Szelterkep), Reading::Map, true },
    };
    for (const Row &row : rows) {
        const QByteArray target = row.url.mid(row.url.indexOf('/', row.url.indexOf("//") + 2));
        QTest::addRow("direct: %s", row.name) << false << row.url << row.reading << target;
        // A proxy takes the blank for the end of the request's target, so
        // city names with blanks only go direct.
        if (row.proxyToo)
            QTest::addRow("proxy: %s", row.name) << true << row.url << row.reading << target;
    }
}

void TestHttpDemoSite::resources()
{
    QFETCH(bool, viaProxy);
    QFETCH(QByteArray, url);
    QFETCH(Reading, reading);
    QFETCH(QByteArray, target);

    if (viaProxy) {
        m_client->setProxy("127.0.0.1", m_proxy->port());
        // tinyproxy may try the IPv6 loopback first; the site listens on IPv4.
        url.replace("localhost:{port}", m_site->serverAddress());
    } else {
        url.replace("{port}", QByteArray::number(m_site->port()));
    }

    QByteArray body;
    if (reading == Reading::Map) {
        const QString path = m_dir.filePath(QStringLiteral("map.jpg"));
        QCOMPARE(failureOf([&] { m_client->FetchToFile(url, path); }), kNoFailure);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        body = file.readAll();
        QVERIFY2(body.startsWith("\xff\xd8") && body.endsWith("\xff\xd9"), "not a JPEG picture");
    } else {
        body = textOf(*m_client, url);
        QVERIFY2(!body.startsWith("<failure"), body.constData());
        constexpr qint32 none = std::numeric_limits<qint32>::min();
        switch (reading) {
        case Reading::Text:
            QVERIFY(!body.isEmpty());
            break;
        case Reading::Integer:
            QVERIFY2(readIntegerAnswer(body, none) != none, body.constData());
            break;
        case Reading::Average:
            QVERIFY2(readAverageAnswer(body).value.has_value(), body.constData());
            break;
        case Reading::Version:
            QCOMPARE(body, QByteArray("130"));
            break;
        case Reading::Map:
            break;
        }
    }

    // The site saw our target byte for byte, and our referer.
    const QList<DemoSite::Request> requests = m_site->requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().target, target);
    QVERIFY(requests.first().headers.contains("Referer: " + kReferer));
    if (!viaProxy)
        QCOMPARE(requests.first().line, "GET " + target + " HTTP/1.0");
}

QTEST_GUILESS_MAIN(TestHttpDemoSite)
#include "test_httpdemosite.moc"
