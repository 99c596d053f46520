/*
 * Runs HttpClient against a ScriptedPeer on the loopback interface and checks the bytes it sends,
 * what it delivers as text or file, its failure messages and its timing. init() gives each data
 * row a new peer and client and makes one trial connection, so connection counts in the tests
 * start at one. Peer and client share the test's thread: the peer's timers fire inside the
 * client's wait, and so do the timers with which the later tests probe, nest, abort or delete.
 * Rows hold {peer} or {closed} where a port is known only at run time.
 */
#include "support/closedport.h"
#include "support/fetchoutcome.h"
#include "support/filebytes.h"
#include "support/scriptedpeer.h"
#include "support/timing.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "server/httpclient.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumora;
using namespace lumora::test;

namespace {

// init() hands this to the client, and kTail spells the same URL out again; the two must change
// together or the requestBytes() rows fail.
const QByteArray kReferer = "http://referer.example/lumora.html";
const QByteArray kAccept = "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff\r\n"
                           "Accept: image/x-rgb, image/x-xbm, image/gif, */*, "
                           "application/postscript\r\n";
// Ends in the blank line that closes the request, so it has to be the last part of an expected
// request.
const QByteArray kTail = "Referer: http://referer.example/lumora.html\r\n"
                         "Content-type: application/x-www-form-urlencoded\r\n\r\n";

// Truncates, so the file holds exactly these bytes whatever an earlier row left. A failed QVERIFY
// returns from this helper alone; the calling test runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// With no pieces play() is at its end at once and, as closeAtEnd is false, leaves the socket open:
// the client waits until something on its own side ends the call. Pieces added by a caller are
// sent first, and the stall begins after the last one.
PeerScript silent()
{
    PeerScript script;
    script.closeAtEnd = false;
    return script;
}

// The header goes out at once and each piece gapMs after the one before, so n pieces take about n
// * gapMs. closeAtEnd keeps its default, true: the peer closes after the last piece, which ends a
// body that has no Content-Length.
PeerScript trickle(const QByteArray &header, const QList<QByteArray> &pieces, int gapMs)
{
    PeerScript script { { { 0, header } } };
    for (const QByteArray &piece : pieces)
        script.pieces.append({ gapMs, piece });
    return script;
}

} // namespace

// Qt Test runs the private slots as tests; a slot named like a test with _data added fills the
// rows for it, and init() runs again before each row.
class TestHttpClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void requestBytes_data();
    void requestBytes();

    void testConnection_data();
    void testConnection();
    void failedTestKeepsShortTimeOut();

    void answers_data();
    void answers();

    void failureBeforeHeaderLeavesFile_data();
    void failureBeforeHeaderLeavesFile();
    void stallInBodyFailsAndKeepsWhatArrived();
    void slowTrickleSucceeds();
    void drippingAnswerEndsAtTheLimit_data();
    void drippingAnswerEndsAtTheLimit();
    void transferLimitOnlyShortens_data();
    void transferLimitOnlyShortens();
    void answerCaps_data();
    void answerCaps();
    void fileReplacesWhatStandsAtItsName_data();
    void fileReplacesWhatStandsAtItsName();

    void fileModeOnEveryPath();
    void nestedCallDuringTransfer();

    void refusedUrls_data();
    void refusedUrls();

    void abortAllDuringStall();
    void clientDestroyedDuringWait_data();
    void clientDestroyedDuringWait();

private:
    // Made anew by init(), so scripts, routes and counts of one row don't reach the next.
    std::unique_ptr<ScriptedPeer> m_peer;
    std::unique_ptr<HttpClient> m_client;
    // One folder for the whole run: files of earlier rows are still there, which is why tests
    // write a known content before they fetch.
    QTemporaryDir m_dir;
    ClosedPort m_closed; // where a connection is refused
};

// The order matters: a successful TestConnection() sets the time-out to 20000 ms, as
// testConnection() checks, so the short one has to be set after it.
void TestHttpClient::init()
{
    m_peer = std::make_unique<ScriptedPeer>();
    m_client = std::make_unique<HttpClient>();
    m_client->setReferer(kReferer);
    QVERIFY(m_client->TestConnection("127.0.0.1", m_peer->port()));
    // The peer learns of the close through the event loop. Waiting for it here keeps this close
    // from being counted late, among those of the test itself.
    QTRY_COMPARE(m_peer->closedCount(), 1);
    // Short waits keep the stall cases quick; the trickle case sets its own.
    m_client->setTimeOut(300);
    QVERIFY(m_dir.isValid());
}

void TestHttpClient::requestBytes_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<bool>("viaProxy");
    QTest::addColumn<QByteArray>("expected");

    // Sent directly, the request line holds just path and query, and the Host line leaves out the
    // port although the URL has one.
    QTest::newRow("direct with query")
        << QByteArray("http://{peer}/getdata.php?mod=hom&x=412&y=305") << false
        << "GET /getdata.php?mod=hom&x=412&y=305 HTTP/1.0\r\nHost: 127.0.0.1\r\n" + kAccept + kTail;
    QTest::newRow("direct without path") << QByteArray(
        "http://{peer}") << false << "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n" + kAccept + kTail;
    // An address without a scheme is taken as http.
    QTest::newRow("no scheme") << QByteArray("{peer}/rss/vavudu.ver") << false
                               << "GET /rss/vavudu.ver HTTP/1.0\r\nHost: 127.0.0.1\r\n" + kAccept
            + kTail;
    // Without a proxy the blank and the bytes above 127 go out as they are; the proxy rows below
    // expect the same city escaped.
    QTest::newRow("city with blank and accents")
        << QByteArray(
               "http://{peer}/getdata.php?mod=ido&varos=Sz\xe9kesfeh\xe9rv\xe1r K\xfclv\xe1ros")
        << false
        << "GET /getdata.php?mod=ido&varos=Sz\xe9kesfeh\xe9rv\xe1r K\xfclv\xe1ros HTTP/1.0\r\n"
           "Host: 127.0.0.1\r\n"
            + kAccept + kTail;
    // Through a proxy the request line holds the whole URL, and a Proxy-Connection line comes
    // before Host.
    QTest::newRow("proxy") << QByteArray("http://weather.invalid/atlag.php") << true
                           << "GET http://weather.invalid/atlag.php HTTP/1.0\r\n"
                              "Proxy-Connection: Keep-Alive\r\nHost: weather.invalid\r\n"
            + kAccept + kTail;
    // A proxy gets blanks and bytes above 127 escaped, each byte on its own.
    QTest::newRow("proxy with port, city with blank and accents")
        << QByteArray(
               "http://weather.invalid:8080/getdata.php?mod=ido&varos=Sz\xe9kesfeh\xe9rv\xe1r "
               "K\xfclv\xe1ros")
        << true
        << "GET http://weather.invalid:8080/getdata.php?mod=ido&varos=Sz%E9kesfeh%E9rv%E1r%20K%FClv"
           "%E1ros HTTP/1.0\r\n"
           "Proxy-Connection: Keep-Alive\r\nHost: weather.invalid\r\n"
            + kAccept + kTail;
    // The tab becomes %09, but %41 is already an escape and stays as it is; escaping its percent
    // sign again would change the value to the text "%41".
    QTest::newRow("proxy, tab and percent sign")
        << QByteArray("http://weather.invalid/getdata.php?mod=hom&varos=A\tB%41") << true
        << "GET http://weather.invalid/getdata.php?mod=hom&varos=A%09B%41 HTTP/1.0\r\n"
           "Proxy-Connection: Keep-Alive\r\nHost: weather.invalid\r\n"
            + kAccept + kTail;
    // A '%' that starts no %XX goes out as %25, so the target stays valid.
    QTest::newRow("proxy, stray percent signs")
        << QByteArray("http://weather.invalid/getdata.php?varos=5%\xfe%G1%4") << true
        << "GET http://weather.invalid/getdata.php?varos=5%25%FE%25G1%254 HTTP/1.0\r\n"
           "Proxy-Connection: Keep-Alive\r\nHost: weather.invalid\r\n"
            + kAccept + kTail;
    // The scheme missing from the address is added, since the proxy gets a whole URL.
    QTest::newRow("proxy, no scheme") << QByteArray("weather.invalid/rss/vavudu.ver") << true
                                      << "GET http://weather.invalid/rss/vavudu.ver HTTP/1.0\r\n"
                                         "Proxy-Connection: Keep-Alive\r\nHost: weather.invalid\r\n"
            + kAccept + kTail;
}

void TestHttpClient::requestBytes()
{
    QFETCH(QByteArray, url);
    QFETCH(bool, viaProxy);
    QFETCH(QByteArray, expected);

    url.replace("{peer}", m_peer->address());
    // The peer plays the proxy here. The host weather.invalid can't be resolved, as .invalid is a
    // reserved name, so the row passes only if the client connects to the proxy and leaves the
    // name to it.
    if (viaProxy)
        m_client->setProxy("127.0.0.1", m_peer->port());
    m_peer->setDefaultScript(answer("HTTP/1.0 200 OK", "7"));

    QCOMPARE(textOf(*m_client, url), QByteArray("7"));
    QCOMPARE(m_peer->connectionCount(), 2); // the test connection and this request
    // Entry 0 belongs to the trial connection of init(), which sent nothing; entry 1 is this
    // request, compared byte for byte with the order of its header lines.
    QCOMPARE(m_peer->received().at(1), expected);
}

void TestHttpClient::testConnection_data()
{
    QTest::addColumn<bool>("serverUp");
    QTest::addColumn<int>("proxy"); // 0 none, 1 reachable, 2 unreachable
    QTest::addColumn<bool>("result");

    QTest::newRow("server reachable") << true << 0 << true;
    QTest::newRow("server refuses") << false << 0 << false;
    QTest::newRow("proxy unreachable, server up") << true << 2 << false;
    // The result tells whether the first hop can be reached: with a proxy set, the proxy's answer
    // counts and the server's refusal goes unseen.
    QTest::newRow("proxy reachable, server down") << false << 1 << true;
}

void TestHttpClient::testConnection()
{
    QFETCH(bool, serverUp);
    QFETCH(int, proxy);
    QFETCH(bool, result);

    // Exists in each row, but is given to the client just when proxy is 1; in the other rows it
    // must stay without a connection.
    ScriptedPeer proxyPeer;
    const quint16 serverPort = serverUp ? m_peer->port() : m_closed.port();
    if (proxy == 1)
        m_client->setProxy("127.0.0.1", proxyPeer.port());
    else if (proxy == 2)
        m_client->setProxy("127.0.0.1", m_closed.port());

    QCOMPARE(m_client->TestConnection("127.0.0.1", serverPort), result);
    // The result also chooses the time-out for what follows: 20000 ms after success, 5000 ms after
    // failure. Either one replaces the 300 ms of init().
    QCOMPARE(m_client->timeOut(), result ? 20000 : 5000);
    // Host and port are those asked for, also when the connection went to the proxy or failed.
    QCOMPARE(m_client->host(), QByteArray("127.0.0.1"));
    QCOMPARE(m_client->port(), int(serverPort));
    QVERIFY(!m_client->isBusy());

    // The connection was made where the proxy setting says, and nothing was sent.
    ScriptedPeer &reached = proxy ? proxyPeer : *m_peer;
    // The server peer already has the close from init(), the proxy peer has none. Server reachable
    // without proxy: 1 + 1 = 2; server refusing: 1 + 0 = 1; proxy reachable: 0 + 1 = 1; proxy
    // unreachable: 0 + 0 = 0.
    const int expected = (proxy ? 0 : 1) + (result ? 1 : 0);
    QTRY_COMPARE(reached.closedCount(), expected);
    for (const QByteArray &bytes : reached.received())
        QCOMPARE(bytes, QByteArray());
    // With a proxy set, reachable or not, the client must not fall back to the server: its peer
    // still has just the connection of init().
    if (proxy != 0)
        QCOMPARE(m_peer->connectionCount(), 1);
}

// The success comes first so that the time-out stands at 20000; the 5000 afterwards then shows
// that a failed test lowers it and doesn't merely leave an earlier value.
void TestHttpClient::failedTestKeepsShortTimeOut()
{
    QCOMPARE(m_client->TestConnection("127.0.0.1", m_peer->port()), true);
    QCOMPARE(m_client->timeOut(), 20000);
    QCOMPARE(m_client->TestConnection("127.0.0.1", m_closed.port()), false);
    QCOMPARE(m_client->timeOut(), 5000);
}

void TestHttpClient::answers_data()
{
    QTest::addColumn<PeerScript>("script");
    QTest::addColumn<QByteArray>("body"); // what the file holds afterwards
    QTest::addColumn<QString>("failure");

    // The literal is split after \xb0 because C is a hex digit, too: written in one piece, the
    // escape would take it in.
    QTest::newRow("200") << answer("HTTP/1.0 200 OK",
        "12.5 \xb0"
        "C")
                         << QByteArray("12.5 \xb0"
                                       "C")
                         << kNoFailure;
    // An error status is no failure: the page that comes with it is delivered like any other body.
    QTest::newRow("404 page is the body") << answer(
        "HTTP/1.0 404 Not Found", "<html>Nem tal\xe1lhat\xf3</html>", "Content-Type: text/html\r\n")
                                          << QByteArray("<html>Nem tal\xe1lhat\xf3</html>")
                                          << kNoFailure;
    QTest::newRow("redirection is final")
        << answer("HTTP/1.0 302 Found", "moved", "Location: http://elsewhere.invalid/\r\n")
        << QByteArray("moved") << kNoFailure;
    QTest::newRow("LF-only lines")
        << PeerScript { { { 0, "HTTP/1.0 200 OK\nServer: x\n\nbody\n" } } } << QByteArray("body\n")
        << kNoFailure;
    // The cuts fall inside a header name and between the CR and the LF of the blank line, so the
    // end of the header must be found across reads, and body bytes in the same read as its last LF
    // must be kept.
    QTest::newRow("header split across pieces")
        << PeerScript { { { 0, "HTTP/1.0 200 OK\r\nContent-Ty" }, { 30, "pe: text/plain\r\n\r" },
               { 30, "\nbo" }, { 30, "dy" } } }
        << QByteArray("body") << kNoFailure;
    QTest::newRow("empty body") << answer("HTTP/1.0 200 OK", "") << QByteArray() << kNoFailure;
    // The length is given because the bytes include a NUL, at which a plain literal would end: 7,
    // CR, LF, NUL, \xff and a blank make 6.
    QTest::newRow("bytes untouched") << answer("HTTP/1.0 200 OK", QByteArray("7\r\n\0\xff ", 6))
                                     << QByteArray("7\r\n\0\xff ", 6) << kNoFailure;
    QTest::newRow("no header lines")
        << answer("HTTP/1.0 200 OK", "x", "") << QByteArray("x") << kNoFailure;

    // The body ends at its Content-Length, also on a line the peer keeps
    // open (as a proxy does when asked to keep it alive).
    PeerScript keptOpen = silent();
    // "12.5 ", the degree byte and "C -3" are 5 + 1 + 4 = 10 bytes. As the peer never closes, a
    // client that waited for the close would time out here.
    keptOpen.pieces = { { 0,
        "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: keep-alive\r\n\r\n12.5 \xb0"
        "C -3" } };
    QTest::newRow("Content-Length, line kept open") << keptOpen
                                                    << QByteArray("12.5 \xb0"
                                                                  "C -3")
                                                    << kNoFailure;
    PeerScript keptOpenPieces = silent();
    // The length of 8 is reached inside the third piece: 3 bytes of "JPE", 4 of "G by" and the
    // "t". The rest of that piece must not reach the body. The header name in lower case and the
    // blanks around the value are accepted as well.
    keptOpenPieces.pieces = { { 0, "HTTP/1.1 200 OK\r\ncontent-length:  8 \r\n\r\nJPE" },
        { 30, "G by" }, { 30, "tesHTTP/1.1 200 OK\r\n" } };
    QTest::newRow("Content-Length in pieces, more after it")
        << keptOpenPieces << QByteArray("JPEG byt") << kNoFailure;
    PeerScript emptyKeptOpen = silent();
    // The answer is complete with its header; waiting for a first body byte would end in a
    // time-out.
    emptyKeptOpen.pieces = { { 0, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n" } };
    QTest::newRow("Content-Length 0, line kept open")
        << emptyKeptOpen << QByteArray() << kNoFailure;
    // Just 10 of the 20 announced bytes come before the close. The call fails, yet the file keeps
    // those 10, so the row has both a body and a failure.
    QTest::newRow("short body with Content-Length")
        << answer("HTTP/1.0 200 OK", "half a pic", "Content-Length: 20\r\n")
        << QByteArray("half a pic") << QStringLiteral("Connection closed before the answer's end");
    QTest::newRow("no Content-Length, ends on close") << trickle(
        "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n", { "ends ", "on close" }, 30)
                                                      << QByteArray("ends on close") << kNoFailure;
    // A value that isn't wholly a number counts as no length: taking the 2 out of "2x" would cut
    // the body to "wh".
    QTest::newRow("unreadable Content-Length, ends on close") << answer("HTTP/1.0 200 OK", "whole",
        "Content-Length: 2x\r\n") << QByteArray("whole") << kNoFailure;
    // Neither of two different lengths is believed; the close decides, and all 5 bytes are
    // delivered.
    QTest::newRow("Content-Lengths that disagree, end on close")
        << answer("HTTP/1.0 200 OK", "whole", "Content-Length: 2\r\nContent-Length: 3\r\n")
        << QByteArray("whole") << kNoFailure;
    // With a Transfer-Encoding line present the length of 2 is ignored, so "whole" isn't cut to 2
    // bytes.
    QTest::newRow("Transfer-Encoding overrides Content-Length")
        << answer(
               "HTTP/1.0 200 OK", "whole", "Transfer-Encoding: identity\r\nContent-Length: 2\r\n")
        << QByteArray("whole") << kNoFailure;
}

void TestHttpClient::answers()
{
    QFETCH(PeerScript, script);
    QFETCH(QByteArray, body);
    QFETCH(QString, failure);

    m_peer->setDefaultScript(script);
    const QByteArray url = "http://" + m_peer->address() + "/kep.php?kep=hoterkep";
    // Each row runs twice, first as text and then as file. textOf() turns a failure into a marked
    // string, so one comparison covers rows that fail and rows that succeed.
    QCOMPARE(textOf(*m_client, url),
        failure == kNoFailure ? body : "<failure: " + failure.toUtf8() + ">");

    // The file is emptied once the header is read and keeps what arrived.
    const QString path = m_dir.filePath(QStringLiteral("mo_hoterkep.jpg"));
    writeFile(path, "previous picture");
    QCOMPARE(failureOf([&] { m_client->FetchToFile(url, path); }), failure);
    QCOMPARE(readAll(path), body);
    // Redirections are not followed: one connection per request, and each
    // is closed by the time the call returns (the peer may keep it open).
    QCOMPARE(m_peer->connectionCount(), 3);
    // The closes are those of init(), the text request and the file request. They reach the peer
    // through the event loop, hence the waiting form.
    QTRY_COMPARE(m_peer->closedCount(), 3);
    QVERIFY(!m_client->isBusy());
}

void TestHttpClient::failureBeforeHeaderLeavesFile_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<PeerScript>("script");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("timeOutMs"); // 0: the short wait of init()

    const QByteArray peerUrl = "http://{peer}/kep.php?kep=felhokep";
    // The script is a placeholder: no connection reaches the peer in this row or the next.
    QTest::newRow("refused") << QByteArray("http://{closed}/kep.php?kep=felhokep") << PeerScript()
                             << QStringLiteral("Connection refused") << 0;
    // The machine's resolver may take its time; the point is the message.
    QTest::newRow("host not found") << QByteArray("http://nowhere.invalid/kep.php") << PeerScript()
                                    << QStringLiteral("Host not found") << 60000;
    QTest::newRow("no answer") << peerUrl << silent() << QStringLiteral("Connection Timed out")
                               << 0;
    PeerScript stallInHeader = silent();
    // The header line has no end, and the peer neither goes on nor closes, so the time-out is what
    // ends the wait.
    stallInHeader.pieces = { { 0, "HTTP/1.0 200 OK\r\nContent-Type: ima" } };
    QTest::newRow("stall in header")
        << peerUrl << stallInHeader << QStringLiteral("Connection Timed out") << 0;
    // The same bytes as in the row above, but the peer closes after them, which gives a different
    // message.
    QTest::newRow("closed in header")
        << peerUrl << PeerScript { { { 0, "HTTP/1.0 200 OK\r\nContent-Type: ima" } } }
        << QStringLiteral("Connection closed before the answer's header") << 0;
    PeerScript endlessLine = silent();
    // 2 << 20 is 2097152 bytes without a line end: a limit on the single line must stop it, since
    // the peer sends no end and doesn't close.
    endlessLine.pieces = { { 0, "HTTP/1.0 200 OK\r\nX-Junk: " + QByteArray(2 << 20, 'a') } };
    QTest::newRow("endless header line")
        << peerUrl << endlessLine << QStringLiteral("Answer header line too long") << 0;
    QByteArray manyLines = "HTTP/1.0 200 OK\r\n";
    // 3 << 19 is 1572864 bytes, here in short lines that each end properly. No line is too long,
    // so the limit on the header as a whole has to trip, with its own message.
    while (manyLines.size() < (3 << 19))
        manyLines += "X-Junk: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
    PeerScript endlessHeader = silent();
    endlessHeader.pieces = { { 0, manyLines } };
    QTest::newRow("endless header")
        << peerUrl << endlessHeader << QStringLiteral("Answer header too large") << 0;
}

void TestHttpClient::failureBeforeHeaderLeavesFile()
{
    QFETCH(QByteArray, url);
    QFETCH(PeerScript, script);
    QFETCH(QString, message);
    QFETCH(int, timeOutMs);

    // Replaces the 300 ms of init() just for the row that names a time of its own.
    if (timeOutMs)
        m_client->setTimeOut(timeOutMs);
    url.replace("{peer}", m_peer->address());
    url.replace("{closed}", "127.0.0.1:" + QByteArray::number(m_closed.port()));
    m_peer->setDefaultScript(script);
    const QString path = m_dir.filePath(QStringLiteral("mo_lumora.jpg"));
    writeFile(path, "previous picture");

    QCOMPARE(failureOf([&] { m_client->FetchToFile(url, path); }), message);
    // The file isn't touched until the header has been read whole, so a failure before that leaves
    // the old picture in place.
    QCOMPARE(readAll(path), QByteArray("previous picture"));
    QVERIFY(!m_client->isBusy());
}

// The counterpart of failureBeforeHeaderLeavesFile(): here the header is complete, so the old
// picture is gone by the time the body stalls, and the file holds just the part that arrived.
void TestHttpClient::stallInBodyFailsAndKeepsWhatArrived()
{
    PeerScript script = silent();
    script.pieces = { { 0, "HTTP/1.0 200 OK\r\n\r\nfirst half" } };
    m_peer->setDefaultScript(script);
    const QString path = m_dir.filePath(QStringLiteral("mo_szelterkep.jpg"));
    writeFile(path, "previous picture");

    const QByteArray url = "http://" + m_peer->address() + "/kep.php?kep=legnyomasterkep";
    QCOMPARE(failureOf([&] { m_client->FetchToFile(url, path); }),
        QStringLiteral("Connection Timed out"));
    QCOMPARE(readAll(path), QByteArray("first half"));
    // A failed transfer leaves the time-out as it was set, unlike a failed TestConnection(), and
    // host and port still name the server of the last URL.
    QCOMPARE(m_client->timeOut(), 300);
    QCOMPARE(m_client->host(), QByteArray("127.0.0.1"));
    QCOMPARE(m_client->port(), int(m_peer->port()));
}

void TestHttpClient::slowTrickleSucceeds()
{
    // Twelve pieces 80 ms apart take far longer than the time-out in total,
    // yet no single wait comes near it.
    m_client->setTimeOut(400);
    QList<QByteArray> pieces;
    QByteArray expected;
    // Twelve gaps of 80 ms make about 960 ms, well above the time-out of 400; each gap is a fifth
    // of it.
    for (int i = 0; i < 12; ++i) {
        pieces.append("piece " + QByteArray::number(i) + ";");
        expected += pieces.last();
    }
    m_peer->setDefaultScript(trickle("HTTP/1.0 200 OK\r\n\r\n", pieces, 80));

    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(textOf(*m_client, "http://" + m_peer->address() + "/atlag.php"), expected);
    // Makes sure the test has shown its point: had the answer come within the time-out, it would
    // also pass for a client that counts the time-out over the whole transfer.
    QVERIFY(elapsed.elapsed() > m_client->timeOut());
}

void TestHttpClient::drippingAnswerEndsAtTheLimit_data()
{
    // A server that sends one byte at a time, each well inside the pause
    // limit, for far longer than the whole-transfer limit.
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<bool>("headerFirst"); // false: the header itself drips
    QTest::newRow("text, body drips") << false << true;
    QTest::newRow("map, body drips") << true << true;
    QTest::newRow("map, header drips") << true << false;
}

void TestHttpClient::drippingAnswerEndsAtTheLimit()
{
    QFETCH(bool, toFile);
    QFETCH(bool, headerFirst);
    // Before scaling, a byte comes each 100 ms, inside the time-out of 400 ms, so the pause limit
    // doesn't trip and only the transfer limit of 1000 ms can end the call. The three values keep
    // these proportions when scaled together.
    const int gap = scaledMs(100);
    const int limit = scaledMs(1000);
    m_client->setTimeOut(scaledMs(400));
    m_client->setTransferLimit(limit);
    const QByteArray header = "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n";
    // The header is 40 bytes long. Dripping the body alone takes 100 gaps, about 10 s before
    // scaling; with the header it takes 140 gaps, about 14 s.
    const QByteArray dripped = (headerFirst ? QByteArray() : header) + QByteArray(100, 'x');
    QList<QByteArray> bytes;
    for (const char c : dripped)
        bytes.append(QByteArray(1, c));
    // When the header drips too, the first piece is empty and sends nothing; the header's bytes
    // are then among those sent one by one.
    m_peer->setDefaultScript(trickle(headerFirst ? header : QByteArray(), bytes, gap));

    const QString path = m_dir.filePath(QStringLiteral("map.jpg"));
    writeFile(path, "previous map");
    QElapsedTimer elapsed;
    elapsed.start();
    const QByteArray url = "http://" + m_peer->address() + "/kep.php?kep=hoterkep";
    const QString failure = toFile ? failureOf([&] { m_client->FetchToFile(url, path); })
                                   : failureOf([&] { m_client->FetchText(url); });
    const qint64 took = elapsed.elapsed();
    QCOMPARE(failure, QStringLiteral("Connection Timed out"));
    // The message is the same as for a pause that is too long, so the time taken is what shows
    // which limit ended the call: not earlier than the transfer limit.
    QVERIFY2(took >= limit, qPrintable(QString::number(took)));
    // Long before the peer would have finished (dripped.size() * gap).
    QVERIFY2(took < limit + scaledMs(1000), qPrintable(QString::number(took)));
    // About 10 of the header's 40 bytes arrive within the limit, so the file was never opened for
    // the answer.
    if (!headerFirst)
        QCOMPARE(readAll(path), QByteArray("previous map"));
}

void TestHttpClient::transferLimitOnlyShortens_data()
{
    // A null array and an empty one are different here: null removes the variable.
    QTest::addColumn<QByteArray>("environment"); // LUMORA_TRANSFER_LIMIT_MS; null: unset
    QTest::addColumn<int>("set"); // setTransferLimit afterwards; 0: not called
    QTest::addColumn<int>("limit");
    // Each transfer ends within two minutes in all.
    QTest::newRow("default") << QByteArray() << 0 << 120000;
    QTest::newRow("shortened by the environment") << QByteArray("1500") << 0 << 1500;
    // 600000 ms is above the built-in 120000 ms, so it has no effect; a smaller value such as the
    // 1500 above does.
    QTest::newRow("not lengthened by the environment") << QByteArray("600000") << 0 << 120000;
    // Text that isn't a number counts as if the variable were not set.
    QTest::newRow("no number") << QByteArray("soon") << 0 << 120000;
    QTest::newRow("shortened by a test") << QByteArray() << 2000 << 2000;
    // setTransferLimit() is held to the same upper bound as the environment: 3600000 ms stays at
    // 120000.
    QTest::newRow("not lengthened by a test") << QByteArray() << 3600000 << 120000;
}

void TestHttpClient::transferLimitOnlyShortens()
{
    QFETCH(QByteArray, environment);
    QFETCH(int, set);
    QFETCH(int, limit);
    const QByteArray old = qgetenv("LUMORA_TRANSFER_LIMIT_MS");
    // A failing QCOMPARE returns from the function, so the variable is put back by a scope guard;
    // otherwise one row's limit would reach the clients of later tests.
    const auto restore = qScopeGuard([&] {
        if (old.isNull())
            qunsetenv("LUMORA_TRANSFER_LIMIT_MS");
        else
            qputenv("LUMORA_TRANSFER_LIMIT_MS", old);
    });
    if (environment.isNull())
        qunsetenv("LUMORA_TRANSFER_LIMIT_MS");
    else
        qputenv("LUMORA_TRANSFER_LIMIT_MS", environment);
    // A client of its own, because init() built m_client before this row's environment was in
    // place.
    HttpClient client;
    if (set)
        client.setTransferLimit(set);
    QCOMPARE(client.transferLimit(), limit);
}

void TestHttpClient::answerCaps_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<qint64>("size"); // of the body the peer sends (no Content-Length)
    QTest::addColumn<qint64>("kept"); // what the text or the file holds after
    QTest::addColumn<QString>("failure");
    const qint64 mib = 1024 * 1024;
    // This peer sends no length and doesn't close, so the call has to return as soon as 4096 bytes
    // are there; waiting for more would time out.
    QTest::newRow("text of 4 KiB") << false << qint64(4096) << qint64(4096) << kNoFailure;
    // For a text the limit cuts and is no failure. The file rows differ: one byte above 8 MiB
    // fails the call.
    QTest::newRow("text of 4 KiB and a byte")
        << false << qint64(4097) << qint64(4096) << kNoFailure;
    QTest::newRow("text of 17 MiB") << false << 17 * mib << qint64(4096) << kNoFailure;
    QTest::newRow("file of 8 MiB") << true << 8 * mib << 8 * mib << kNoFailure;
    QTest::newRow("file of 8 MiB and a byte")
        << true << 8 * mib + 1 << 8 * mib << QStringLiteral("Answer too large");
    QTest::newRow("file of 40 MiB")
        << true << 40 * mib << 8 * mib << QStringLiteral("Answer too large");
}

// A text is its first 4 KiB; a file answer beyond 8 MiB fails, its file
// holding the first 8 MiB. The peer keeps the line open after its bytes.
void TestHttpClient::answerCaps()
{
    QFETCH(bool, toFile);
    QFETCH(qint64, size);
    QFETCH(qint64, kept);
    QFETCH(QString, failure);
    // All 256 byte values in turn, repeated 4096 times, make exactly 1 MiB. Bytes lost, doubled or
    // changed on the way show in the comparison, unless the shift is a multiple of 256.
    QByteArray pattern;
    for (int i = 0; i < 256; ++i)
        pattern += char(i);
    const QByteArray megabyte = pattern.repeated(4096);
    PeerScript script = silent();
    script.pieces = { { 0, "HTTP/1.0 200 OK\r\n\r\n" } };
    for (qint64 sent = 0; sent < size;) {
        // The last piece holds what remains: 4097 bytes go as one piece, 8 MiB and a byte as eight
        // whole pieces and one of a single byte.
        const qint64 n = std::min<qint64>(size - sent, megabyte.size());
        script.pieces.append({ 0, megabyte.left(n) });
        sent += n;
    }
    // The 8 MiB file whole is known only when the peer closes.
    script.closeAtEnd = toFile && failure == kNoFailure;
    // Many MiB pass through one thread here, so the waits get more room than the 300 ms of init().
    m_client->setTimeOut(5000);
    m_peer->setDefaultScript(script);
    // One repetition more than whole megabytes fit, then cut to size: 4096 bytes come from 0 + 1
    // copies, 8 MiB from 8 + 1.
    const QByteArray expected = megabyte.repeated(int(kept / megabyte.size() + 1)).left(kept);
    if (!toFile) {
        QByteArray text;
        QCOMPARE(failureOf([&] {
            text = m_client->FetchText("http://" + m_peer->address() + "/atlag.php");
        }),
            failure);
        QCOMPARE(text.size(), kept);
        QVERIFY(text == expected);
        return;
    }
    const QString path = m_dir.filePath(QStringLiteral("mo_hoterkep.jpg"));
    QCOMPARE(failureOf([&] {
        m_client->FetchToFile("http://" + m_peer->address() + "/kep.php?kep=hoterkep", path);
    }),
        failure);
    QCOMPARE(QFileInfo(path).size(), kept);
    QVERIFY(readAll(path) == expected);
}

void TestHttpClient::fileReplacesWhatStandsAtItsName_data()
{
    QTest::addColumn<QString>("planted"); // "link" or "pipe"
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("a link, the answer whole") << QStringLiteral("link") << true;
    QTest::newRow("a link, the answer cut short") << QStringLiteral("link") << false;
    QTest::newRow("a named pipe") << QStringLiteral("pipe") << true;
}

// A link or a named pipe at the map's name is replaced by the map: the
// link's target is untouched, the pipe never opened (which would wait for a
// reader for ever), and no temporary file is left.
void TestHttpClient::fileReplacesWhatStandsAtItsName()
{
    QFETCH(QString, planted);
    QFETCH(bool, succeeds);
    // A folder with nothing else in it, so that the listing at the end shows any leftover file.
    // The link's target lies outside, in m_dir, and doesn't appear there.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("mo_lumora.jpg"));
    const QString target = m_dir.filePath(QStringLiteral("elsewhere.txt"));
    writeFile(target, "the user's file");
    const QByteArray name = QFile::encodeName(path);
    if (planted == QLatin1String("link"))
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), name.constData()), 0);
    else
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);

    // The short answer sends 4 of its 10 announced bytes: even a transfer that fails after the
    // header must have replaced the link and not written through it.
    m_peer->setDefaultScript(succeeds
            ? answer("HTTP/1.0 200 OK", "JPEG bytes")
            : answer("HTTP/1.0 200 OK", "JPEG", "Content-Length: 10\r\n"));
    QCOMPARE(failureOf([&] {
        m_client->FetchToFile("http://" + m_peer->address() + "/kep.php?kep=felhokep", path);
    }),
        succeeds ? kNoFailure : QStringLiteral("Connection closed before the answer's end"));
    struct stat info;
    // lstat() looks at the name itself. stat() would follow a link that is still there and report
    // its target as a regular file.
    QCOMPARE(::lstat(name.constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode));
    QCOMPARE(readAll(path), succeeds ? QByteArray("JPEG bytes") : QByteArray("JPEG"));
    QCOMPARE(readAll(target), QByteArray("the user's file"));
    // Hidden and System take in dot files, pipes and dangling links, which a plain listing leaves
    // out.
    QCOMPARE(QDir(folder.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("mo_lumora.jpg") });
}

void TestHttpClient::fileModeOnEveryPath()
{
    QVERIFY(m_client->inputFileMode());

    // Text mode only while the text request waits.
    std::optional<bool> modeWhileWaiting;
    QTimer probe;
    probe.setSingleShot(true);
    connect(&probe, &QTimer::timeout, this, [&] { modeWhileWaiting = m_client->inputFileMode(); });
    // The probe fires after 50 ms; the two body pieces come about 100 and 200 ms after the
    // request, so the text request is still waiting then.
    probe.start(50);
    m_peer->setDefaultScript(trickle("HTTP/1.0 200 OK\r\n\r\n", { "1", "4" }, 100));
    QCOMPARE(textOf(*m_client, "http://" + m_peer->address() + "/getdata.php?mod=hom&x=1&y=2"),
        QByteArray("14"));
    // Has to come before the value is read: an empty optional must not be dereferenced.
    QVERIFY(modeWhileWaiting.has_value());
    QCOMPARE(*modeWhileWaiting, false);
    QVERIFY(m_client->inputFileMode());

    // A failed text request switches back too, and the next map is written.
    const QByteArray refused
        = "http://127.0.0.1:" + QByteArray::number(m_closed.port()) + "/atlag.php";
    QCOMPARE(
        failureOf([&] { m_client->FetchText(refused); }), QStringLiteral("Connection refused"));
    QVERIFY(m_client->inputFileMode());
    // The second way to fail: the empty URL is refused before a connection is made, while the call
    // above fails at connecting. Both must leave file mode on.
    QCOMPARE(failureOf([&] { m_client->FetchText(""); }), QStringLiteral("Empty URL"));
    QVERIFY(m_client->inputFileMode());

    // Beyond the flag, this shows that a file transfer still works after the two failures.
    m_peer->setDefaultScript(answer("HTTP/1.0 200 OK", "JPEG bytes"));
    const QString path = m_dir.filePath(QStringLiteral("mo_hoterkep.jpg"));
    QCOMPARE(failureOf([&] {
        m_client->FetchToFile("http://" + m_peer->address() + "/kep.php?kep=hoterkep", path);
    }),
        kNoFailure);
    QCOMPARE(readAll(path), QByteArray("JPEG bytes"));
}

void TestHttpClient::nestedCallDuringTransfer()
{
    // The outer map arrives slowly; a timer inside its wait asks for a text
    // of its own, as a click during a refresh would.
    m_client->setTimeOut(1000);
    // Five pieces 80 ms apart keep the outer map going for about 400 ms. The text starts at 40 ms
    // and needs about 180, so it begins and ends inside the outer wait.
    const QList<QByteArray> mapPieces { "map-1;", "map-2;", "map-3;", "map-4;", "map-5;" };
    m_peer->addRoute("kep=hoterkep", trickle("HTTP/1.0 200 OK\r\n\r\n", mapPieces, 80));
    // Each key occurs in one of the two URLs only, so the peer can tell the requests apart
    // whatever their order.
    m_peer->addRoute("mod=szeltext",
        trickle("HTTP/1.0 200 OK\r\n\r\n", { "gyenge ", "\xe9szaki ", "sz\xe9l" }, 60));

    std::optional<bool> outerWasWaiting;
    QByteArray inner;
    QString innerFailure;
    QTimer nested;
    nested.setSingleShot(true);
    connect(&nested, &QTimer::timeout, this, [&] {
        // Read before the nested call, as that call makes the client busy by itself.
        outerWasWaiting = m_client->isBusy();
        innerFailure = failureOf([&] {
            inner = m_client->FetchText(
                "http://" + m_peer->address() + "/getdata.php?mod=szeltext&varos=Gy\xf5r");
        });
    });
    nested.start(40);

    const QString path = m_dir.filePath(QStringLiteral("mo_hoterkep.jpg"));
    QCOMPARE(failureOf([&] {
        m_client->FetchToFile("http://" + m_peer->address() + "/kep.php?kep=hoterkep", path);
    }),
        kNoFailure);
    // The checks below read what the timer's handler stored, so the test first waits until the
    // handler has run and no call is left open.
    QTRY_VERIFY(outerWasWaiting.has_value() && !m_client->isBusy());

    QCOMPARE(*outerWasWaiting, true);
    QCOMPARE(innerFailure, kNoFailure);
    QCOMPARE(inner, QByteArray("gyenge \xe9szaki sz\xe9l"));
    // Neither answer may hold pieces of the other, though both were on their way at the same time
    // on one client.
    QCOMPARE(readAll(path), mapPieces.join());
    // The trial connection of init(), the map and the text: the nested call opens its own
    // connection.
    QCOMPARE(m_peer->connectionCount(), 3);
    QVERIFY(m_client->inputFileMode());
}

void TestHttpClient::refusedUrls_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("referer");
    QTest::addColumn<QString>("message");

    const QString lineBreak = QStringLiteral("The URL holds a line break or a NUL byte");
    QTest::newRow("CR LF in query")
        << QByteArray("http://{peer}/atlag.php\r\nX-Evil: 1") << kReferer << lineBreak;
    QTest::newRow("LF in city") << QByteArray("http://{peer}/getdata.php?mod=hom&varos=A\nB")
                                << kReferer << lineBreak;
    QTest::newRow("CR alone") << QByteArray("{peer}/rss/vavudu.ver\r") << kReferer << lineBreak;
    // The length is given so that the NUL and the x after it belong to the URL: 23 characters up
    // to ".php" and these 2 make 25.
    QTest::newRow("NUL") << QByteArray("http://{peer}/atlag.php\0x", 25) << kReferer << lineBreak;
    // The URL is fine here; the referer is what must be refused, since it goes into the header,
    // too.
    QTest::newRow("line break in referer")
        << QByteArray("http://{peer}/atlag.php") << QByteArray("http://a/\r\nX-Evil: 1")
        << QStringLiteral("The referer holds a line break or a NUL byte");
    QTest::newRow("https") << QByteArray("https://{peer}/atlag.php") << kReferer
                           << QStringLiteral("Secure connections (https) are not supported");
    // The scheme is compared without regard to case, so this gets the same message as the row
    // above.
    QTest::newRow("HTTPS") << QByteArray("HTTPS://{peer}/atlag.php") << kReferer
                           << QStringLiteral("Secure connections (https) are not supported");
    QTest::newRow("empty") << QByteArray() << kReferer << QStringLiteral("Empty URL");
    QTest::newRow("other scheme") << QByteArray("ftp://{peer}/atlag.php") << kReferer
                                  << QStringLiteral("Unsupported URL scheme: ftp");
    QTest::newRow("no host") << QByteArray("http://:80/atlag.php") << kReferer
                             << QStringLiteral("No host in URL: http://:80/atlag.php");
    // 99999 is above 65535, the highest port number; the message quotes the URL as it was given.
    QTest::newRow("bad port") << QByteArray("http://127.0.0.1:99999/atlag.php") << kReferer
                              << QStringLiteral(
                                     "Invalid port in URL: http://127.0.0.1:99999/atlag.php");
}

void TestHttpClient::refusedUrls()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, referer);
    QFETCH(QString, message);

    url.replace("{peer}", m_peer->address());
    // Setting a referer with a line break isn't refused here; the failure comes from the fetch
    // that would send it.
    m_client->setReferer(referer);
    const QString path = m_dir.filePath(QStringLiteral("mo_hoterkep.jpg"));
    writeFile(path, "previous picture");

    QCOMPARE(failureOf([&] { m_client->FetchText(url); }), message);
    QCOMPARE(failureOf([&] { m_client->FetchToFile(url, path); }), message);
    QCOMPARE(readAll(path), QByteArray("previous picture"));
    // Both calls fail before they connect, so nothing of the URL or the referer reaches a server.
    QCOMPARE(m_peer->connectionCount(), 1); // only the test connection of init()
    QVERIFY(m_client->inputFileMode());
}

void TestHttpClient::abortAllDuringStall()
{
    // Only the abort can end this wait.
    m_client->setTimeOut(600000);
    m_peer->setDefaultScript(silent());
    QTimer closeRequest;
    closeRequest.setSingleShot(true);
    // Runs inside the wait of FetchText() below, from its event loop, as a close request in the
    // program would.
    connect(&closeRequest, &QTimer::timeout, this, [&] { m_client->abortAll(); });
    closeRequest.start(100);

    const QString closing = QStringLiteral("Transfer aborted: the program is closing");
    const QByteArray url = "http://" + m_peer->address() + "/atlag.php";
    QCOMPARE(failureOf([&] { m_client->FetchText(url); }), closing);
    // The abort leaves a lasting state, while the call itself ends in order: no longer busy, and
    // back in file mode.
    QVERIFY(m_client->isClosing());
    QVERIFY(!m_client->isBusy());
    QVERIFY(m_client->inputFileMode());

    // Nothing starts any more.
    const int connections = m_peer->connectionCount();
    // Later calls fail at once with the same message although the peer is up; TestConnection()
    // reports it by returning false.
    QCOMPARE(failureOf([&] { m_client->FetchText(url); }), closing);
    QCOMPARE(failureOf([&] { m_client->FetchToFile(url, m_dir.filePath("x.jpg")); }), closing);
    QCOMPARE(m_client->TestConnection("127.0.0.1", m_peer->port()), false);
    // A connection posted after all of these is the next one the peer sees.
    QCOMPARE(m_peer->connectionsBeforeMarker(), connections);
    QVERIFY(!QFile::exists(m_dir.filePath("x.jpg")));
}

void TestHttpClient::clientDestroyedDuringWait_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::newRow("text") << false;
    QTest::newRow("file") << true;
}

void TestHttpClient::clientDestroyedDuringWait()
{
    // The window (and the client with it) may go away in a handler that runs
    // inside the wait; the waiting call then fails without touching it.
    QFETCH(bool, toFile);
    // A plain pointer, since the timer's handler deletes the object while its own member function
    // is still waiting. After the fetch below it dangles and must not be used, not even for
    // isBusy().
    auto *client = new HttpClient;
    client->setTimeOut(600000);
    m_peer->setDefaultScript(silent());
    QTimer closeWindow;
    closeWindow.setSingleShot(true);
    connect(&closeWindow, &QTimer::timeout, this, [&] { delete client; });
    // 100 ms leave the request time to start waiting; the time-out of ten minutes can't be what
    // ends it.
    closeWindow.start(100);

    const QByteArray url = "http://" + m_peer->address() + "/kep.php?kep=hoterkep";
    const QString path = m_dir.filePath(QStringLiteral("mo_hoterkep.jpg"));
    writeFile(path, "previous picture");
    QCOMPARE(failureOf([&] {
        if (toFile)
            client->FetchToFile(url, path);
        else
            client->FetchText(url);
    }),
        QStringLiteral("Transfer aborted: the program is closing"));
    // The silent peer sent no header, so the file row finds its old content too; in the text row
    // the path isn't used by the client at all.
    QCOMPARE(readAll(path), QByteArray("previous picture"));
}

// Supplies main() with a QCoreApplication, which gives the event loop the sockets and timers need
// without a display. The moc output is included below because the Q_OBJECT class is defined in a
// .cpp.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "test_httpclient.moc"
