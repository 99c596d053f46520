/*
 * Checks, without any network, how a URL is split into host, port and path, and how an answer's
 * header is parted from its body. Qt Test runs each _data slot before the slot of the same name,
 * then calls that slot once per row, where QFETCH reads the columns by name. The answer reader
 * carries its state from one feed to the next, so a new one is made for each answer.
 */
#include "base/failure.h"
#include "server/httpanswer.h"
#include "server/httpurl.h"

#include <QtTest>

using namespace lumora;

class TestHttpParts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void urls_data();
    void urls();
    void answerInPieces_data();
    void answerInPieces();
    void statusCode_data();
    void statusCode();
};

void TestHttpParts::urls_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("hasScheme");

    QTest::newRow("plain") << QByteArray("http://www.example.hu/atlag.php")
                           << QByteArray("www.example.hu") << 80 << QByteArray("/atlag.php")
                           << true;
    QTest::newRow("port") << QByteArray("http://localhost:8470/kep.php?kep=hoterkep")
                          << QByteArray("localhost") << 8470 << QByteArray("/kep.php?kep=hoterkep")
                          << true;
    // A URL that ends after the port still yields the path "/", since a request line needs a
    // target.
    QTest::newRow("no path") << QByteArray("http://localhost:8470") << QByteArray("localhost")
                             << 8470 << QByteArray("/") << true;
    QTest::newRow("upper-case scheme")
        << QByteArray("HTTP://example.hu/x") << QByteArray("example.hu") << 80 << QByteArray("/x")
        << true;
    QTest::newRow("no scheme") << QByteArray("www.example.hu/rss/vavudu.ver")
                               << QByteArray("www.example.hu") << 80
                               << QByteArray("/rss/vavudu.ver") << false;
    QTest::newRow("no scheme, port")
        << QByteArray("localhost:8470/rss/vavudu.ver") << QByteArray("localhost") << 8470
        << QByteArray("/rss/vavudu.ver") << false;
    // The "://" here lies behind the first slash, so it must not count as a scheme: the host stays
    // example.hu and the port 80.
    QTest::newRow("scheme-like text in the query")
        << QByteArray("example.hu/go?to=http://x/") << QByteArray("example.hu") << 80
        << QByteArray("/go?to=http://x/") << false;
    // Blank and Latin-1 bytes must come out unescaped. A \x escape takes in every hex digit after
    // it, so a name with a letter from a to f behind one needs its literal split there.
    QTest::newRow("blank and accents kept")
        << QByteArray("http://example.hu/getdata.php?mod=hom&varos=Sz\xe9kesfeh\xe9rv\xe1r K")
        << QByteArray("example.hu") << 80
        << QByteArray("/getdata.php?mod=hom&varos=Sz\xe9kesfeh\xe9rv\xe1r K") << true;
}

void TestHttpParts::urls()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, host);
    QFETCH(int, port);
    QFETCH(QByteArray, path);
    QFETCH(bool, hasScheme);

    const HttpTarget target = parseHttpUrl(url);
    QCOMPARE(target.host, host);
    QCOMPARE(target.port, port);
    QCOMPARE(target.path, path);
    QCOMPARE(target.hasScheme, hasScheme);
}

void TestHttpParts::answerInPieces_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("body");

    // The header keeps its last line's end, the empty line goes to neither side, and the body
    // keeps its own CR LF.
    QTest::newRow("CR LF") << QByteArray("HTTP/1.0 200 OK\r\nServer: x\r\n\r\nbody\r\n")
                           << QByteArray("HTTP/1.0 200 OK\r\nServer: x\r\n")
                           << QByteArray("body\r\n");
    QTest::newRow("LF") << QByteArray("HTTP/1.0 200 OK\nServer: x\n\nbody")
                        << QByteArray("HTTP/1.0 200 OK\nServer: x\n") << QByteArray("body");
    // Only the first empty line ends the header; the two after it are body.
    QTest::newRow("body holds an empty line")
        << QByteArray("HTTP/1.0 200 OK\r\n\r\n\r\n\r\nx") << QByteArray("HTTP/1.0 200 OK\r\n")
        << QByteArray("\r\n\r\nx");
    QTest::newRow("empty body") << QByteArray("HTTP/1.0 404 Not Found\r\n\r\n")
                                << QByteArray("HTTP/1.0 404 Not Found\r\n") << QByteArray();
}

void TestHttpParts::answerInPieces()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, body);

    // Every split of the answer into two pieces reads the same.
    for (qsizetype cut = 0; cut <= answer.size(); ++cut) {
        // Cuts at 0 and at the full size feed one empty piece; cuts inside "\r\n\r\n" make the
        // reader recognise an end spread over two calls.
        HttpAnswerReader reader;
        // Each feed returns just the body bytes found in its piece, so the results are joined.
        QByteArray gotBody = reader.feed(answer.left(cut));
        gotBody += reader.feed(answer.mid(cut));
        // The message gives the cut, which the row name alone would not tell.
        QVERIFY2(reader.headerComplete(), qPrintable(QString::number(cut)));
        QCOMPARE(reader.header(), header);
        QCOMPARE(gotBody, body);
    }
    // Byte by byte as well.
    HttpAnswerReader reader;
    QByteArray gotBody;
    for (char c : answer)
        gotBody += reader.feed(QByteArray(1, c));
    QCOMPARE(reader.header(), header);
    QCOMPARE(gotBody, body);
}

void TestHttpParts::statusCode_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("code");

    QTest::newRow("200") << QByteArray("HTTP/1.0 200 OK\r\n\r\n") << 200;
    QTest::newRow("404") << QByteArray("HTTP/1.1 404 Not Found\r\nX: y\r\n\r\n") << 404;
    // Without a status line the code is 0, even though the empty line ends the header.
    QTest::newRow("garbage") << QByteArray("hello\r\n\r\n") << 0;
}

void TestHttpParts::statusCode()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, code);
    HttpAnswerReader reader;
    reader.feed(answer);
    QCOMPARE(reader.statusCode(), code);
}

QTEST_GUILESS_MAIN(TestHttpParts)
#include "test_httpparts.moc"
