// The demo site's fault modes, its robustness against odd requests, and its
// command line.

#include "demotestdata.h"
#include "support/demosite.h"
#include "support/timing.h"

#include <QImage>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

using namespace lumora::test;

namespace {

// True for a bare whole number such as "23". toInt skips blanks around the digits, so the space
// test is what turns down " 23".
bool isInteger(const QByteArray &body)
{
    bool ok = false;
    body.toInt(&ok);
    return ok && !body.isEmpty() && !body.contains(' ');
}

// Used by the tests that run the program through QProcess themselves, because they check its exit
// code and output streams.
QString sitePath()
{
    return binDir() + QStringLiteral("/lumora-demo-site");
}

} // namespace

// Most tests share one running site: a test sets a fault over the control port, requests a page,
// and checks how the answer is damaged. Many also request a page the fault does not name, to show
// that it stays unaffected. Tests of the command line and of process exit start sites or processes
// of their own, so the shared one keeps running.
class TestDemoSiteFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { m_site.reset(); }
    // Runs before every test function and every data row. Without it a rule left by one test would
    // still act in the next, and the table limits in rulesAreBounded would be reached too early.
    void init() { QVERIFY(m_site->control("reset=1")); }

    void notFoundOnlyOnItsPath();
    void notJpeg();
    void truncatedJpeg();
    void notInteger();
    void closeEarly();
    void stallBody();
    void trickle();
    void hugeHeader();
    void reset();
    void delayStillAnswers();
    void faultNoneWithPathLiftsOnlyThatFault();
    void refuseUntilSwitchedOff();
    void refuseForAWhile();
    void badControlIsRefused();
    void rulesAreBounded_data();
    void rulesAreBounded();

    void oddRequests_data();
    void oddRequests();
    void slotsCannotBeHeld_data();
    void slotsCannotBeHeld();

    void faultFromCommandLine();
    void badCommandLine();
    void helpDescribesFaultsAndControl();
    void endsOnTerminate();
    void answersOnLocalhost();

private:
    // Created in initTestCase and used by the tests without a null check. That holds because Qt
    // Test runs no test function once initTestCase has failed.
    std::unique_ptr<DemoSite> m_site;
};

void TestDemoSiteFaults::initTestCase()
{
    // The fixed city list and clock make answers repeat, which the comparisons with exact bodies
    // need.
    m_site = std::make_unique<DemoSite>(demoSiteArgs());
    QVERIFY(m_site->isRunning());
}

void TestDemoSiteFaults::notFoundOnlyOnItsPath()
{
    QVERIFY(m_site->control("fault=not-found&path=/atlag.php"));
    const DemoSite::Answer answer = m_site->get("/atlag.php");
    QCOMPARE(answer.status, 404);
    QVERIFY(answer.body.contains("<h1>404"));
    QCOMPARE(m_site->get("/rss/vavudu.ver").status, 200);
}

// The status and the non-empty body look like a good answer; it takes decoding to show the fault.
void TestDemoSiteFaults::notJpeg()
{
    QVERIFY(m_site->control("fault=not-jpeg&path=/kep.php"));
    const DemoSite::Answer answer = m_site->get("/kep.php?kep=hoterkep");
    QCOMPARE(answer.status, 200);
    QVERIFY(!answer.body.isEmpty());
    QVERIFY(QImage::fromData(answer.body, "JPG").isNull());
}

void TestDemoSiteFaults::truncatedJpeg()
{
    // The path includes the query, so the rule hits this one map and not the others served by
    // /kep.php.
    QVERIFY(m_site->control("fault=truncated-jpeg&path=/kep.php?kep=felhokep"));
    const DemoSite::Answer answer = m_site->get("/kep.php?kep=felhokep");
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.closed);
    const qint64 announced = answer.header("Content-Length").toLongLong();
    // A length that is no number reads as 0, and 0 / 2 would match an empty body below. The lower
    // bound rules that out.
    QVERIFY(announced > 1000);
    // The header announces the full size but half is sent, rounded down: 5001 announced means 2500
    // received.
    QCOMPARE(answer.body.size(), announced / 2);
    // FF D8 opens every JPEG, so the start is genuine and what is wrong is the missing end.
    QVERIFY(answer.body.startsWith("\xff\xd8"));
    // The other maps are whole.
    const DemoSite::Answer heat = m_site->get("/kep.php?kep=hoterkep");
    QCOMPARE(heat.body.size(), heat.header("Content-Length").toLongLong());
}

void TestDemoSiteFaults::notInteger()
{
    // Checked before the fault is set: it proves that the body is normally an integer, so the
    // failures below come from the fault.
    QVERIFY(isInteger(m_site->get("/getdata.php?mod=hom&varos=Budapest").body));
    QVERIFY(m_site->control("fault=not-integer"));
    for (const char *mod : { "hom", "ido", "szel" }) {
        const QByteArray body
            = m_site->get(QByteArray("/getdata.php?mod=") + mod + "&varos=Budapest").body;
        QVERIFY2(!body.isEmpty() && !isInteger(body), body.constData());
    }
    // The average normally ends in a Latin-1 degree sign and C. The literal is split because C is
    // a hex digit and would otherwise be read as part of the \xb0 escape.
    QVERIFY(!m_site->get("/atlag.php")
                 .body.endsWith(" \xb0"
                                "C"));
    // The fault is set without a path, yet the version number is left alone.
    QCOMPARE(m_site->get("/rss/vavudu.ver").body, QByteArray("130"));
}

void TestDemoSiteFaults::closeEarly()
{
    QVERIFY(m_site->control("fault=close-early"));
    const DemoSite::Answer answer = m_site->get("/atlag.php");
    QVERIFY(answer.closed);
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.body.isEmpty());
    // The head breaks off after a complete line, so a client has a status of 200 but never learns
    // where the headers end.
    QVERIFY(answer.head.endsWith("\r\n")); // a header line, but never the empty line
    QVERIFY(!answer.head.contains("\r\n\r\n"));
}

void TestDemoSiteFaults::stallBody()
{
    QVERIFY(m_site->control("fault=stall-body&path=/kep.php"));
    // The site neither finishes nor closes, so this exchange is given a limit of its own instead
    // of using get().
    const DemoSite::Answer answer = DemoSite::exchange(
        m_site->port(), "GET /kep.php?kep=legnyomasterkep HTTP/1.0\r\n\r\n", 1500);
    QCOMPARE(answer.status, 200);
    // This is what separates a stall from truncated-jpeg, which sends the same half of the body
    // but then closes.
    QVERIFY(!answer.closed); // still open, saying nothing
    const qint64 announced = answer.header("Content-Length").toLongLong();
    QVERIFY(announced > 1000);
    QCOMPARE(answer.body.size(), announced / 2);
}

void TestDemoSiteFaults::trickle()
{
    QVERIFY(m_site->control("fault=trickle=30&path=/getdata.php"));
    // A plain socket, because the test has to count the separate arrivals and not just see the
    // finished answer.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_site->port());
    QVERIFY(socket.waitForConnected(10000));
    socket.write("GET /getdata.php?mod=szeltext&varos=Budapest HTTP/1.0\r\n\r\n");
    int pieces = 0;
    QByteArray data;
    // Ends when the site closes the connection, or when nothing arrives within the limit.
    while (socket.waitForReadyRead(scaledMs(10000))) {
        const QByteArray piece = socket.readAll();
        pieces += piece.isEmpty() ? 0 : 1;
        data += piece;
    }
    data += socket.readAll();
    // A lower bound and not an exact count: TCP may join several small writes into one read.
    QVERIFY2(pieces >= 5, qPrintable(QString::number(pieces)));
    QVERIFY(data.startsWith("HTTP/1.0 200 OK\r\n"));
    // The wind text is Latin-1 (E9 is é) and has two possible forms: a named wind ending in "
    // szél", or "Szélcsend" for calm.
    QVERIFY(data.endsWith(" sz\xe9l") || data.endsWith("Sz\xe9lcsend"));
}

void TestDemoSiteFaults::hugeHeader()
{
    QVERIFY(m_site->control("fault=huge-header&path=/rss/"));
    const DemoSite::Answer answer = m_site->get("/rss/vavudu.ver");
    QCOMPARE(answer.status, 200);
    // The head alone passes a million bytes, and the body after it must still arrive intact.
    QVERIFY(answer.head.size() > 1000 * 1000);
    QCOMPARE(answer.body, QByteArray("130"));
}

void TestDemoSiteFaults::reset()
{
    QVERIFY(m_site->control("fault=reset&path=/atlag.php"));
    const DemoSite::Answer answer = m_site->get("/atlag.php");
    // The connection is made first and then dropped without a byte, so the status stays 0. With
    // fault=refuse no connection comes about at all.
    QVERIFY(answer.connected);
    QVERIFY(answer.closed);
    QVERIFY(answer.head.isEmpty());
    QCOMPARE(answer.status, 0);
    QCOMPARE(m_site->get("/rss/vavudu.ver").status, 200);
}

// Checks that the delayed answer is complete; the time it takes is not measured.
void TestDemoSiteFaults::delayStillAnswers()
{
    QVERIFY(m_site->control("delay=50&path=/atlag.php"));
    const DemoSite::Answer answer = m_site->get("/atlag.php");
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.body.endsWith(" \xb0"
                                 "C"));
}

// The same fault is set on two prefixes. Lifting it for one must leave the rule for the other in
// force.
void TestDemoSiteFaults::faultNoneWithPathLiftsOnlyThatFault()
{
    QVERIFY(m_site->control("fault=not-found&path=/atlag.php"));
    QVERIFY(m_site->control("fault=not-found&path=/rss/"));
    QVERIFY(m_site->control("fault=none&path=/atlag.php"));
    QCOMPARE(m_site->get("/atlag.php").status, 200);
    QCOMPARE(m_site->get("/rss/vavudu.ver").status, 404);
}

void TestDemoSiteFaults::refuseUntilSwitchedOff()
{
    QVERIFY(m_site->control("fault=refuse"));
    // The refusal happens at the connection itself, so there is no HTTP answer to look at, just
    // the socket error.
    const DemoSite::Answer refused = m_site->get("/atlag.php");
    QVERIFY(!refused.connected);
    QCOMPARE(refused.error, QAbstractSocket::ConnectionRefusedError);
    QVERIFY(m_site->control("fault=none")); // the control port still listens
    QCOMPARE(m_site->get("/atlag.php").status, 200);
}

void TestDemoSiteFaults::refuseForAWhile()
{
    QVERIFY(m_site->control("fault=refuse=300"));
    // This request must come while the span of 300 still runs; a long pause before it would let
    // the site listen again.
    QVERIFY(!m_site->get("/atlag.php").connected);
    // It listens again by itself.
    QTRY_VERIFY_WITH_TIMEOUT(m_site->get("/atlag.php").status == 200, scaledMs(20000));
}

void TestDemoSiteFaults::badControlIsRefused()
{
    // One bad setting of each sort: an unknown fault, a parameter that is no number, a negative
    // delay, an unreadable time and an unknown key. The request at the end shows that none of them
    // left the site damaged.
    QVERIFY(!m_site->control("fault=bogus"));
    QVERIFY(!m_site->control("fault=trickle=soon"));
    QVERIFY(!m_site->control("delay=-5"));
    QVERIFY(!m_site->control("time=tomorrow"));
    QVERIFY(!m_site->control("colour=blue"));
    QCOMPARE(m_site->get("/atlag.php").status, 200);
}

void TestDemoSiteFaults::rulesAreBounded_data()
{
    // A setting, with %1 for a prefix of its own for each rule.
    QTest::addColumn<QByteArray>("setting");
    QTest::newRow("fault rules") << QByteArray("fault=not-found&path=/p%1");
    QTest::newRow("delay rules") << QByteArray("delay=1&path=/p%1");
}

void TestDemoSiteFaults::rulesAreBounded()
{
    // 64 rules of each kind, prefixes up to 256 bytes; requests cannot
    // make either table grow beyond that.
    QFETCH(QByteArray, setting);
    // Works on a copy because replace() changes the array in place; otherwise the placeholder
    // would be gone after the first call and later calls would repeat the first prefix. "/p7"
    // gives "fault=not-found&path=/p7".
    const auto withPrefix
        = [&](const QByteArray &prefix) { return QByteArray(setting).replace("/p%1", prefix); };
    // The slash and 255 letters make exactly 256 bytes, the longest prefix accepted. This rule
    // takes the first of the 64 places.
    QVERIFY(m_site->control(withPrefix("/" + QByteArray(255, 'a'))));
    // 257 bytes. The refused rule must take no place, or the loop below would run out before its
    // end.
    QVERIFY(!m_site->control(withPrefix("/" + QByteArray(256, 'a'))));
    // 63 more rules, /p1 to /p63, fill the table: 1 + 63 = 64.
    for (int i = 1; i < 64; ++i)
        QVERIFY2(m_site->control(withPrefix("/p" + QByteArray::number(i))),
            qPrintable(QString::number(i)));
    QVERIFY(!m_site->control(withPrefix("/one-more")));
    // A rule already there may still change, and one may go to make room.
    QVERIFY(m_site->control(withPrefix("/p1")));
    // In each row one of the two replacements matches and the other does nothing. The setting
    // becomes "fault=none&path=/p1" or "delay=0&path=/p1", and either one removes the rule.
    QVERIFY(m_site->control(
        withPrefix("/p1").replace("not-found", "none").replace("delay=1", "delay=0")));
    QVERIFY(m_site->control(withPrefix("/one-more")));
}

void TestDemoSiteFaults::slotsCannotBeHeld_data()
{
    QTest::addColumn<QByteArray>("held"); // what each holder sends, and then nothing
    QTest::newRow("nothing sent") << QByteArray();
    QTest::newRow("part of a request line") << QByteArray("GET /rss/va");
    QTest::newRow("a head without its end")
        << QByteArray("GET /rss/vavudu.ver HTTP/1.0\r\nX-Slow: 1\r\n");
}

// One account opens as many connections as the site serves at once (256)
// and holds each, sending no whole request. The next request is answered
// at once all the same.
void TestDemoSiteFaults::slotsCannotBeHeld()
{
    QFETCH(QByteArray, held);
    // Owns the sockets until the test returns, so all 256 connections are still open when the last
    // request is made.
    std::vector<std::unique_ptr<QTcpSocket>> holders;
    for (int i = 0; i < 256; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, m_site->port());
        QVERIFY(socket->waitForConnected(scaledMs(10000)));
        // With nothing to send, waitForBytesWritten would return false and fail the test, so the
        // empty row skips both calls.
        if (!held.isEmpty()) {
            socket->write(held);
            QVERIFY(socket->waitForBytesWritten(scaledMs(10000)));
        }
        holders.push_back(std::move(socket));
    }
    const DemoSite::Answer answer = m_site->get("/rss/vavudu.ver");
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, QByteArray("130"));
}

void TestDemoSiteFaults::oddRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("no version") << QByteArray("GET /rss/vavudu.ver\r\n\r\n") << 200
                                << QByteArray("130");
    QTest::newRow("bare line feeds")
        << QByteArray("GET /rss/vavudu.ver HTTP/1.0\n\n") << 200 << QByteArray("130");
    QTest::newRow("proxy form") << QByteArray(
        "GET http://localhost:8470/rss/vavudu.ver HTTP/1.0\r\n\r\n")
                                << 200 << QByteArray("130");
    QTest::newRow("head") << QByteArray("HEAD /rss/vavudu.ver HTTP/1.0\r\n\r\n") << 200
                          << QByteArray();
    QTest::newRow("post") << QByteArray("POST /rss/vavudu.ver HTTP/1.0\r\n\r\n") << 501
                          << QByteArray("GET or HEAD only\r\n");
    QTest::newRow("one word") << QByteArray("GARBAGE\r\n\r\n") << 400
                              << QByteArray("A k\xe9r\xe9s hib\xe1s.\r\n");
    // The length is given because the data contains a zero byte, where a plain C string would end.
    // Having two words, it is turned down for its method with 501, while the single word above
    // gets 400.
    QTest::newRow("binary") << QByteArray("\x01\x02\x03 \xff\xfe\0\r\n\r\n", 11) << 501
                            << QByteArray("GET or HEAD only\r\n");
    QTest::newRow("overlong line") << "GET /" + QByteArray(40000, 'a') + " HTTP/1.0\r\n\r\n"
                                   << 431 << QByteArray("A k\xe9r\xe9s hib\xe1s.\r\n");
    QByteArray manyHeaders = "GET /rss/vavudu.ver HTTP/1.0\r\n";
    // These lines come to less than 2000 bytes together, far below the 40000 of the row above, so
    // it is their number that is too high.
    for (int i = 0; i < 200; ++i)
        manyHeaders += "X-H: " + QByteArray::number(i) + "\r\n";
    QTest::newRow("too many headers") << manyHeaders + "\r\n"
                                      << 431 << QByteArray("A k\xe9r\xe9s hib\xe1s.\r\n");
}

void TestDemoSiteFaults::oddRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    const DemoSite::Answer answer = m_site->send(request);
    QCOMPARE(answer.status, status);
    // For status 200 an empty expected body is compared too, which is how the HEAD row proves that
    // no body is sent. An error row with an empty body would leave the body unchecked.
    if (!body.isEmpty() || status == 200)
        QCOMPARE(answer.body, body);
    QCOMPARE(m_site->get("/rss/vavudu.ver").body, QByteArray("130")); // and the site lives on
}

void TestDemoSiteFaults::faultFromCommandLine()
{
    QStringList args = demoSiteArgs();
    // On the command line the path follows an @, where the control port takes a separate path=
    // setting.
    args << QStringLiteral("--fault") << QStringLiteral("not-found@/atlag.php")
         << QStringLiteral("--fault") << QStringLiteral("version=131");
    DemoSite site(args);
    QVERIFY(site.isRunning());
    QCOMPARE(site.get("/atlag.php").status, 404);
    QCOMPARE(site.get("/rss/vavudu.ver").body, QByteArray("131"));
    QCOMPARE(site.get("/getdata.php?mod=hom&varos=Budapest").status, 200);

    // Refusing from the start: the port is shown, taken up once it ends.
    DemoSite refusing(demoSiteArgs() << QStringLiteral("--fault") << QStringLiteral("refuse"));
    QVERIFY(refusing.isRunning());
    QCOMPARE(refusing.get("/atlag.php").error, QAbstractSocket::ConnectionRefusedError);
    QVERIFY(refusing.control("fault=none"));
    QCOMPARE(refusing.get("/atlag.php").status, 200);
}

void TestDemoSiteFaults::badCommandLine()
{
    for (const QStringList &args :
        { QStringList { QStringLiteral("--fault"), QStringLiteral("bogus") },
            QStringList { QStringLiteral("--port"), QStringLiteral("eighty") },
            QStringList { QStringLiteral("--colour") } }) {
        QProcess process;
        process.start(sitePath(), args);
        // Also fails if the site ignores the bad argument and starts serving, since it would then
        // not exit in time.
        QVERIFY(process.waitForFinished(scaledMs(20000)));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 2);
        // Standard output carries the port announcement, so it must stay empty when no site comes
        // up.
        QVERIFY(process.readAllStandardOutput().isEmpty());
        QVERIFY(process.readAllStandardError().contains("lumora-demo-site:"));
    }
}

void TestDemoSiteFaults::helpDescribesFaultsAndControl()
{
    QProcess process;
    process.start(sitePath(), { QStringLiteral("--help") });
    QVERIFY(process.waitForFinished(scaledMs(20000)));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray help = process.readAllStandardOutput();
    // The list is kept by hand: a new option or fault is not checked until its name is added here.
    for (const char *word :
        { "--port", "--control", "--cities", "--log", "--delay", "--fault", "stall-body",
            "close-early", "not-found", "not-jpeg", "truncated-jpeg", "not-integer", "refuse",
            "trickle", "huge-header", "reset", "version=", "/_control?", "/_log?clear=1" })
        QVERIFY2(help.contains(word), word);
}

void TestDemoSiteFaults::endsOnTerminate()
{
    QProcess process;
    process.start(sitePath(), { QStringLiteral("--port"), QStringLiteral("0") });
    // Waiting for the announcement makes sure the site is up before it is told to end.
    QVERIFY(process.waitForReadyRead(scaledMs(20000)));
    QVERIFY(process.readLine().startsWith("lumora-demo-site listening on 127.0.0.1:"));
    process.terminate();
    QVERIFY(process.waitForFinished(scaledMs(20000)));
    // terminate() sends SIGTERM. A process killed by the signal would count as CrashExit, so this
    // shows that the site handles it and leaves by itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void TestDemoSiteFaults::answersOnLocalhost()
{
    QTcpSocket socket;
    // The name may resolve to ::1 as well as 127.0.0.1. QTcpSocket tries the addresses in turn, so
    // the connection succeeds if the site listens on either.
    socket.connectToHost(QStringLiteral("localhost"), m_site->port());
    QVERIFY(socket.waitForConnected(10000));
    socket.write("GET /rss/vavudu.ver HTTP/1.0\r\n\r\n");
    QByteArray data;
    while (socket.waitForReadyRead(scaledMs(10000)))
        data += socket.readAll();
    // The blank line directly before the body shows that 130 is the whole body and not just its
    // end.
    QVERIFY(data.endsWith("\r\n\r\n130"));
}

QTEST_GUILESS_MAIN(TestDemoSiteFaults)
#include "test_demosite_faults.moc"
