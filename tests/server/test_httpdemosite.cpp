#include "support/fetchoutcome.h"

#include "server/httpclient.h"
#include "server/httpurl.h"
#include "server/weatherprotocol.h"
#include "support/demosite.h"
#include "support/localproxy.h"

#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <map>

using namespace lumora;
using namespace lumora::test;

// Every request of a refresh and of the update notice, built by the protocol
// functions and fetched by the client from the demo site: directly (the
// site's host name looked up) and through squid and tinyproxy. Through a
// proxy a city's name goes out escaped; the site reads the same name and
// answers with the same readings as on a direct request.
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
    std::map<ProxyKind, std::unique_ptr<LocalProxy>> m_proxies;
    std::unique_ptr<HttpClient> m_client;
    QTemporaryDir m_dir;
};

namespace {
enum class Reading { Text, Integer, Average, Version, Map };
const QByteArray kReferer = "http://referer.example/lumora.html";
// No proxy: a direct request.
constexpr int kDirect = -1;
} // namespace

Q_DECLARE_METATYPE(Reading)

void TestHttpDemoSite::initTestCase()
{
    // The weather stands still, so a reading through a proxy can be compared
    // with the same reading fetched directly.
    m_site = std::make_unique<DemoSite>(
        QStringList { QStringLiteral("--time"), QStringLiteral("2026-03-09T10:30") });
    QVERIFY(m_site->isRunning());
    QVERIFY(m_site->port() != 0);
    for (ProxyKind kind : LocalProxy::allKinds()) {
        auto proxy = LocalProxy::start(kind);
        QVERIFY2(proxy->isReady(), proxy->output().constData());
        m_proxies[kind] = std::move(proxy);
    }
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
    QTest::addColumn<int>("proxy"); // a ProxyKind, or kDirect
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
    };
    const QList<Row> rows {
        { "average", averageUrl(base), Reading::Average },
        { "weather text, city with blank", readingUrl(base, kModWeatherText, city), Reading::Text },
        { "weather code, pixel", readingUrl(base, kModWeatherCode, pixel), Reading::Integer },
        { "wind code, accented city", readingUrl(base, kModWindCode, cityLocationPart("Gy\xf5r")),
            Reading::Integer },
        { "wind text, pixel", readingUrl(base, kModWindText, pixel), Reading::Text },
        { "temperature, city with blank", readingUrl(base, kModTemperature, city),
            Reading::Integer },
        { "version file without scheme", versionFileUrl(base), Reading::Version },
        { "heat map", mapUrl(base, MapKind::Hoterkep), Reading::Map },
        { "cloud picture", mapUrl(base, MapKind::Lumora), Reading::Map },
        { "wind map", mapUrl(base, MapKind::Szelterkep), Reading::Map },
    };
    for (const Row &row : rows) {
        const QByteArray target = row.url.mid(row.url.indexOf('/', row.url.indexOf("//") + 2));
        QTest::addRow("direct: %s", row.name) << kDirect << row.url << row.reading << target;
        for (ProxyKind kind : LocalProxy::allKinds())
            QTest::addRow("%s: %s", qPrintable(LocalProxy::name(kind)), row.name)
                << int(kind) << row.url << row.reading << target;
    }
}

void TestHttpDemoSite::resources()
{
    QFETCH(int, proxy);
    QFETCH(QByteArray, url);
    QFETCH(Reading, reading);
    QFETCH(QByteArray, target);

    const bool viaProxy = proxy != kDirect;
    const QByteArray directUrl
        = QByteArray(url).replace("{port}", QByteArray::number(m_site->port()));
    if (viaProxy) {
        m_client->setProxy("127.0.0.1", m_proxies.at(ProxyKind(proxy))->port());
        // A proxy may try the IPv6 loopback first; the site listens on IPv4.
        url.replace("localhost:{port}", m_site->serverAddress());
    } else {
        url = directUrl;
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

    // The site saw our target byte for byte (escaped through a proxy, which
    // it reads back to the same name), and our referer.
    const QList<DemoSite::Request> requests = m_site->requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().target, viaProxy ? proxyRequestTarget(target) : target);
    QCOMPARE(QByteArray::fromPercentEncoding(requests.first().target),
        QByteArray::fromPercentEncoding(target));
    QVERIFY(requests.first().headers.contains("Referer: " + kReferer));
    if (!viaProxy) {
        QCOMPARE(requests.first().line, "GET " + target + " HTTP/1.0");
    } else if (reading != Reading::Map) {
        // The same answer as on a direct request: the same city's readings.
        m_client->setProxy({}, 0);
        QCOMPARE(textOf(*m_client, directUrl), body);
    }
}

QTEST_GUILESS_MAIN(TestHttpDemoSite)
#include "test_httpdemosite.moc"
