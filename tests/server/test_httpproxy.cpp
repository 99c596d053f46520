#include "scriptedpeer.h"
#include "support/closedport.h"
#include "support/tinyproxy.h"

#include "server/httpclient.h"
#include "server/weatherprotocol.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace lumora;
using namespace lumora::test;

// The client through a real proxy (Debian's tinyproxy) in front of a local
// peer: the proxy must understand our requests and hand them on.
class TestHttpProxy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void requestsPassTheProxy_data();
    void requestsPassTheProxy();
    void mapThroughTheProxy();
    void connectionTestReachesTheProxy();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Tinyproxy> m_proxy;
    std::unique_ptr<ScriptedPeer> m_peer;
    std::unique_ptr<HttpClient> m_client;
    ClosedPort m_closed;
};

void TestHttpProxy::initTestCase()
{
    m_proxy = std::make_unique<Tinyproxy>();
    QVERIFY2(m_proxy->isReady(), m_proxy->output().constData());
    QVERIFY(m_dir.isValid());
}

void TestHttpProxy::init()
{
    m_peer = std::make_unique<ScriptedPeer>();
    m_client = std::make_unique<HttpClient>();
    m_client->setReferer("http://referer.example/lumora.html");
    m_client->setProxy("127.0.0.1", m_proxy->port());
    m_client->setTimeOut(10000);
}

void TestHttpProxy::requestsPassTheProxy_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("requestLine");

    QTest::newRow("average") << QByteArray("http://{peer}/atlag.php")
                             << QByteArray("GET /atlag.php HTTP/1.0");
    QTest::newRow("reading by pixel") << readingUrl("http://{peer}", kModWeatherCode,
        pixelLocationPart(0, 611)) << QByteArray("GET /getdata.php?mod=ido&x=0&y=611 HTTP/1.0");
    QTest::newRow("city with accents") << readingUrl("http://{peer}", kModTemperature,
        cityLocationPart("P\xe9"
                         "cs"))
                                       << QByteArray("GET /getdata.php?mod=hom&varos=P\xe9"
                                                     "cs HTTP/1.0");
    QTest::newRow("version file without scheme")
        << versionFileUrl("http://{peer}") << QByteArray("GET /rss/vavudu.ver HTTP/1.0");
}

void TestHttpProxy::requestsPassTheProxy()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, requestLine);

    url.replace("{peer}", m_peer->address());
    m_peer->setDefaultScript(answer("HTTP/1.0 200 OK", "130"));
    QCOMPARE(textOf(*m_client, url), QByteArray("130"));

    QCOMPARE(m_peer->connectionCount(), 1);
    const QByteArray received = m_peer->received().first();
    QCOMPARE(received.left(received.indexOf("\r\n")), requestLine);
    QVERIFY2(received.contains("\r\nReferer: http://referer.example/lumora.html\r\n"),
        received.constData());
}

void TestHttpProxy::mapThroughTheProxy()
{
    const QByteArray picture = "\xff\xd8\xff\xe0 not really a picture \xff\xd9";
    m_peer->setDefaultScript(answer("HTTP/1.0 200 OK", picture, "Content-Type: image/jpeg\r\n"));
    const QString path = m_dir.filePath(mapFileName(MapKind::Szelterkep));
    const QByteArray url = mapUrl("http://" + m_peer->address(), MapKind::Szelterkep);
    QCOMPARE(failureOf([&] { m_client->FetchToFile(url, path); }), kNoFailure);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), picture);

    // An error page comes through the proxy as the body too.
    m_peer->setDefaultScript(answer("HTTP/1.0 404 Not Found", "nincs ilyen"));
    QCOMPARE(
        textOf(*m_client, "http://" + m_peer->address() + "/nincs.php"), QByteArray("nincs ilyen"));
}

void TestHttpProxy::connectionTestReachesTheProxy()
{
    // The server address is unreachable, but the test goes to the proxy.
    QVERIFY(m_client->TestConnection("127.0.0.1", m_closed.port()));
    QCOMPARE(m_client->timeOut(), 20000);
    QCOMPARE(m_peer->connectionCount(), 0);
}

QTEST_GUILESS_MAIN(TestHttpProxy)
#include "test_httpproxy.moc"
