#include "support/closedport.h"
#include "support/fetchoutcome.h"
#include "support/scriptedpeer.h"

#include "base/failure.h"
#include "server/httpclient.h"
#include "server/httptransfer.h"
#include "server/weatherprotocol.h"
#include "support/localproxy.h"
#include "support/otheraccount.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <optional>

#include <unistd.h>

using namespace lumora;
using namespace lumora::test;

// The client through the real proxies of our users (Debian's squid and
// tinyproxy) in front of a local peer: each must understand our requests,
// hand them on, and give back answers that end where their body ends. squid
// keeps the line open after an answer with a length, as asked by our
// "Proxy-Connection: Keep-Alive"; tinyproxy closes it.
class TestHttpProxy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void requestsPassTheProxy_data();
    void requestsPassTheProxy();
    void mapThroughTheProxy_data();
    void mapThroughTheProxy();
    void connectionTestReachesTheProxy_data();
    void connectionTestReachesTheProxy();
    void proxyOfAnotherAccountGetsNothing_data();
    void proxyOfAnotherAccountGetsNothing();

private:
    void addProxyColumn();
    void useProxy();

    QTemporaryDir m_dir;
    std::map<ProxyKind, std::unique_ptr<LocalProxy>> m_proxies;
    std::unique_ptr<ScriptedPeer> m_peer;
    std::unique_ptr<HttpClient> m_client;
    ClosedPort m_closed;
};

Q_DECLARE_METATYPE(ProxyKind)

namespace {

// A whole answer with its length, as the demo site and most servers send it.
PeerScript withLength(const QByteArray &statusLine, const QByteArray &body)
{
    return answer(statusLine, body,
        "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n");
}

// The target of the request line the peer received.
QByteArray targetOf(const QByteArray &received)
{
    const QByteArray line = received.left(received.indexOf("\r\n"));
    return line.mid(line.indexOf(' ') + 1, line.lastIndexOf(' ') - line.indexOf(' ') - 1);
}

} // namespace

void TestHttpProxy::initTestCase()
{
    QVERIFY(m_dir.isValid());
    for (ProxyKind kind : LocalProxy::allKinds()) {
        auto proxy = LocalProxy::start(kind);
        QVERIFY2(proxy->isReady(), proxy->output().constData());
        m_proxies[kind] = std::move(proxy);
    }
}

void TestHttpProxy::init()
{
    m_peer = std::make_unique<ScriptedPeer>();
    m_client = std::make_unique<HttpClient>();
    m_client->setReferer("http://referer.example/lumora.html");
    // Far above the few milliseconds a transfer takes here: an answer that
    // waited for the line to close would fail with "Connection Timed out".
    m_client->setTimeOut(5000);
}

void TestHttpProxy::addProxyColumn()
{
    QTest::addColumn<ProxyKind>("proxy");
}

void TestHttpProxy::useProxy()
{
    QFETCH(ProxyKind, proxy);
    m_client->setProxy("127.0.0.1", m_proxies.at(proxy)->port());
}

void TestHttpProxy::requestsPassTheProxy_data()
{
    addProxyColumn();
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("target"); // as the peer receives it
    QTest::addColumn<bool>("length"); // the peer gives the answer's length

    const QByteArray city = "Sz\xe9kesfeh\xe9rv\xe1r K\xfclv\xe1ros";
    for (ProxyKind kind : LocalProxy::allKinds()) {
        const QByteArray name = LocalProxy::name(kind).toUtf8();
        for (const bool length : { true, false }) {
            const char *ending = length ? "with length" : "ends on close";
            QTest::addRow("%s: average, %s", name.constData(), ending)
                << kind << QByteArray("http://{peer}/atlag.php") << QByteArray("/atlag.php")
                << length;
            QTest::addRow("%s: city with blank and accents, %s", name.constData(), ending)
                << kind << readingUrl("http://{peer}", kModTemperature, cityLocationPart(city))
                << QByteArray("/getdata.php?mod=hom&varos=Sz%E9kesfeh%E9rv%E1r%20K%FClv%E1ros")
                << length;
        }
        QTest::addRow("%s: reading by pixel", name.constData())
            << kind << readingUrl("http://{peer}", kModWeatherCode, pixelLocationPart(0, 611))
            << QByteArray("/getdata.php?mod=ido&x=0&y=611") << true;
        QTest::addRow("%s: version file without scheme", name.constData())
            << kind << versionFileUrl("http://{peer}") << QByteArray("/rss/vavudu.ver") << true;
    }
}

void TestHttpProxy::requestsPassTheProxy()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, target);
    QFETCH(bool, length);
    useProxy();

    url.replace("{peer}", m_peer->address());
    m_peer->setDefaultScript(
        length ? withLength("HTTP/1.0 200 OK", "130") : answer("HTTP/1.0 200 OK", "130"));
    QCOMPARE(textOf(*m_client, url), QByteArray("130"));

    QCOMPARE(m_peer->connectionCount(), 1);
    const QByteArray received = m_peer->received().first();
    QCOMPARE(targetOf(received), target);
    QVERIFY2(received.contains("\r\nReferer: http://referer.example/lumora.html\r\n"),
        received.constData());
}

void TestHttpProxy::mapThroughTheProxy_data()
{
    addProxyColumn();
    for (ProxyKind kind : LocalProxy::allKinds())
        QTest::newRow(qPrintable(LocalProxy::name(kind))) << kind;
}

void TestHttpProxy::mapThroughTheProxy()
{
    useProxy();
    QByteArray picture = "\xff\xd8\xff\xe0";
    for (int i = 0; i < 20000; ++i)
        picture += char(i * 7);
    picture += "\xff\xd9";
    m_peer->setDefaultScript(answer("HTTP/1.0 200 OK", picture,
        "Content-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(picture.size())
            + "\r\n"));
    const QString path = m_dir.filePath(mapFileName(MapKind::Szelterkep));
    const QByteArray url = mapUrl("http://" + m_peer->address(), MapKind::Szelterkep);
    QCOMPARE(failureOf([&] { m_client->FetchToFile(url, path); }), kNoFailure);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), picture);

    // An error page comes through the proxy as the body too.
    m_peer->setDefaultScript(withLength("HTTP/1.0 404 Not Found", "nincs ilyen"));
    QCOMPARE(
        textOf(*m_client, "http://" + m_peer->address() + "/nincs.php"), QByteArray("nincs ilyen"));
}

void TestHttpProxy::connectionTestReachesTheProxy_data()
{
    mapThroughTheProxy_data();
}

void TestHttpProxy::connectionTestReachesTheProxy()
{
    useProxy();
    // The server address is unreachable, but the test goes to the proxy.
    QVERIFY(m_client->TestConnection("127.0.0.1", m_closed.port()));
    QCOMPARE(m_client->timeOut(), 20000);
    QCOMPARE(m_peer->connectionCount(), 0);
}

void TestHttpProxy::proxyOfAnotherAccountGetsNothing_data()
{
    // Where another account's listener is bound; the proxy is set as
    // 127.0.0.1.
    QTest::addColumn<QString>("bound");
    // The listener appears between the look-up of the port's listener and
    // the connection: only the check on the open connection sees it.
    QTest::addColumn<bool>("late");
    QTest::newRow("another account's proxy on 127.0.0.1") << QStringLiteral("127.0.0.1") << false;
    QTest::newRow("another account's proxy on every IPv4 address")
        << QStringLiteral("0.0.0.0") << false;
    QTest::newRow("another account's proxy on the IPv4-mapped wildcard")
        << QStringLiteral("::ffff:0.0.0.0") << false;
    QTest::newRow("another account's proxy appearing after the look-up")
        << QStringLiteral("127.0.0.1") << true;
    QTest::newRow("another account's proxy on the IPv4-mapped wildcard, after the look-up")
        << QStringLiteral("::ffff:0.0.0.0") << true;
}

// A proxy on loopback is checked like the site: one of another account gets
// neither the connection test nor a request.
void TestHttpProxy::proxyOfAnotherAccountGetsNothing()
{
    QFETCH(QString, bound);
    QFETCH(bool, late);
    QVERIFY2(::geteuid() == 0, "the other account is another uid: run as root");
    std::optional<OtherAccountListener> other;
    int port = 0;
    if (late) {
        // A free port, then the listener on it right before each connection.
        {
            OtherAccountListener first(bound);
            QVERIFY2(first.isListening(), first.status().constData());
            port = first.port();
        }
        setStepBetweenLookupAndConnectionForTesting([&](int at) {
            if (!other && at == port)
                other.emplace(bound, port);
        });
    } else {
        other.emplace(bound);
        QVERIFY2(other->isListening(), other->status().constData());
        port = other->port();
    }
    const auto noStep = qScopeGuard([] { setStepBetweenLookupAndConnectionForTesting({}); });

    m_client->setProxy("127.0.0.1", port);
    QString failure;
    try {
        m_client->FetchText("http://" + m_peer->address() + "/atlag.php");
    } catch (const Failure &caught) {
        failure = caught.message();
    }
    QVERIFY2(failure.contains(QLatin1String("held by a process of another account (uid 65534)")),
        qPrintable(failure));
    QVERIFY(!m_client->TestConnection("127.0.0.1", m_peer->port()));
    QVERIFY(other && other->isListening());
    if (late) {
        // It got the request's connection, and not a byte of it; the
        // connection test's look-up found it listening and did not connect.
        QTRY_VERIFY_WITH_TIMEOUT(other->wasReached(), 10000);
        QCOMPARE(other->log(), QByteArray("=== connection 1: 0 bytes ===\n\n"));
    } else {
        QVERIFY2(!other->wasReached(), other->log().constData());
    }
    QCOMPARE(m_peer->connectionCount(), 0);
}

QTEST_GUILESS_MAIN(TestHttpProxy)
#include "test_httpproxy.moc"
