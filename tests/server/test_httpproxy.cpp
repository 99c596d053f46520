#include "scriptedpeer.h"

#include "server/httpclient.h"
#include "server/weatherprotocol.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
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
    void cleanupTestCase();
    void init();

    void requestsPassTheProxy_data();
    void requestsPassTheProxy();
    void mapThroughTheProxy();
    void connectionTestReachesTheProxy();

private:
    QTemporaryDir m_dir;
    QProcess m_proxy;
    quint16 m_proxyPort = 0;
    std::unique_ptr<ScriptedPeer> m_peer;
    std::unique_ptr<HttpClient> m_client;
};

void TestHttpProxy::initTestCase()
{
    const QString binary = QStandardPaths::findExecutable(
        QStringLiteral("tinyproxy"), { QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin") });
    if (binary.isEmpty())
        QSKIP("tinyproxy is not installed (scripts/deps.sh installs it)");
    QVERIFY(m_dir.isValid());

    m_proxyPort = closedPort();
    const QString config = m_dir.filePath(QStringLiteral("tinyproxy.conf"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Port " + QByteArray::number(m_proxyPort)
        + "\n"
          "Listen 127.0.0.1\n"
          "Timeout 30\n"
          "MaxClients 20\n"
          "Allow 127.0.0.1\n"
          "DisableViaHeader Yes\n"
          "LogLevel Connect\n");
    file.close();

    m_proxy.setProcessChannelMode(QProcess::MergedChannels);
    m_proxy.start(binary, { QStringLiteral("-d"), QStringLiteral("-c"), config });
    QVERIFY2(m_proxy.waitForStarted(5000), qPrintable(m_proxy.errorString()));

    // Ready once it accepts connections.
    bool ready = false;
    for (int attempt = 0; attempt < 100 && !ready; ++attempt) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_proxyPort);
        ready = probe.waitForConnected(100);
        if (!ready) {
            QVERIFY2(m_proxy.state() == QProcess::Running, m_proxy.readAll().constData());
            QTest::qWait(50);
        }
    }
    QVERIFY2(ready, m_proxy.readAll().constData());
}

void TestHttpProxy::cleanupTestCase()
{
    if (m_proxy.state() != QProcess::NotRunning) {
        m_proxy.terminate();
        if (!m_proxy.waitForFinished(3000))
            m_proxy.kill();
        m_proxy.waitForFinished(3000);
    }
}

void TestHttpProxy::init()
{
    m_peer = std::make_unique<ScriptedPeer>();
    m_client = std::make_unique<HttpClient>();
    m_client->setReferer("http://referer.example/lumora.html");
    m_client->setProxy("127.0.0.1", m_proxyPort);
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
    QVERIFY(m_client->TestConnection("127.0.0.1", closedPort()));
    QCOMPARE(m_client->timeOut(), 20000);
    QCOMPARE(m_peer->connectionCount(), 0);
}

QTEST_GUILESS_MAIN(TestHttpProxy)
#include "test_httpproxy.moc"
