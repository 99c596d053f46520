// The channel between the program and the archive's browser helper: what is
// sent arrives whole and in order however the bytes are cut, what is no
// message ends the channel, and a side that stops reading is found out
// without the sender ever waiting.

#include "archive/browserchannel.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

using lumora::BrowserChannel;
using lumora::ChannelDecoder;
using lumora::channelFrame;
using lumora::ChannelKind;
using lumora::kMaxChannelMessage;

class TestBrowserChannel : public QObject
{
    Q_OBJECT

private slots:
    void decodesHoweverCut_data();
    void decodesHoweverCut();
    void brokenFrames_data();
    void brokenFrames();
    void messagesBetweenTwoEnds();
    void otherEndGone();
    void unreadBacklogRefused();
};

void TestBrowserChannel::decodesHoweverCut_data()
{
    QTest::addColumn<int>("piece");
    QTest::newRow("a byte at a time") << 1;
    QTest::newRow("three bytes") << 3;
    QTest::newRow("all at once") << 0;
}

void TestBrowserChannel::decodesHoweverCut()
{
    QFETCH(int, piece);
    const QByteArray big(kMaxChannelMessage - 1, 'x');
    const QByteArray bytes = channelFrame(ChannelKind::Load, "http://127.0.0.1:8470/archive.php")
        + channelFrame(ChannelKind::Ping, {}) + channelFrame(ChannelKind::LinkOut, big);
    ChannelDecoder decoder;
    QList<ChannelDecoder::Message> messages;
    const int step = piece > 0 ? piece : int(bytes.size());
    for (int at = 0; at < bytes.size(); at += step) {
        QVERIFY(decoder.append(bytes.mid(at, step)));
        while (auto message = decoder.next())
            messages << *message;
    }
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages[0].kind, ChannelKind::Load);
    QCOMPARE(messages[0].body, QByteArray("http://127.0.0.1:8470/archive.php"));
    QCOMPARE(messages[1].kind, ChannelKind::Ping);
    QCOMPARE(messages[1].body, QByteArray());
    QCOMPARE(messages[2].kind, ChannelKind::LinkOut);
    QCOMPARE(messages[2].body, big);
    QVERIFY(!decoder.broken());
}

void TestBrowserChannel::brokenFrames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("a length of 0") << QByteArray("\0\0\0\0", 4);
    // The sender's length, one above the limit: refused before its bytes
    // are waited for or kept.
    QTest::newRow("above the limit") << QByteArray("\0\1\0\1", 4);
    QTest::newRow("4 GiB") << QByteArray("\xff\xff\xff\xff", 4);
}

void TestBrowserChannel::brokenFrames()
{
    QFETCH(QByteArray, bytes);
    ChannelDecoder decoder;
    QVERIFY(decoder.append(channelFrame(ChannelKind::Pong, "1") + bytes));
    const auto first = decoder.next();
    QVERIFY(first);
    QCOMPARE(first->kind, ChannelKind::Pong);
    QVERIFY(!decoder.next());
    QVERIFY(decoder.broken());
    QVERIFY(!decoder.append(channelFrame(ChannelKind::Pong, "2")));
    QVERIFY(!decoder.next());
}

void TestBrowserChannel::messagesBetweenTwoEnds()
{
    int ends[2];
    QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
    BrowserChannel program(ends[0]);
    BrowserChannel helper(ends[1]);
    QSignalSpy atHelper(&helper, &BrowserChannel::received);
    QVERIFY(program.send(ChannelKind::Load, "http://127.0.0.1/a"));
    QVERIFY(program.send(ChannelKind::Ping, "7"));
    QTRY_COMPARE(atHelper.count(), 2);
    QCOMPARE(atHelper.at(0).at(0).value<ChannelKind>(), ChannelKind::Load);
    QCOMPARE(atHelper.at(0).at(1).toByteArray(), QByteArray("http://127.0.0.1/a"));
    QCOMPARE(atHelper.at(1).at(1).toByteArray(), QByteArray("7"));
    // Nothing larger than a message leaves.
    QVERIFY(!program.send(ChannelKind::Load, QByteArray(kMaxChannelMessage, 'x')));
}

void TestBrowserChannel::otherEndGone()
{
    int ends[2];
    QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
    BrowserChannel program(ends[0]);
    QSignalSpy ended(&program, &BrowserChannel::ended);
    ::close(ends[1]);
    QTRY_COMPARE(ended.count(), 1);
    QVERIFY(!program.isOpen());
    QVERIFY(!program.send(ChannelKind::Ping));
}

// The helper stops reading (a stopped process): the program's sends never
// wait, and once what it left unread passes the backlog, a send says so.
void TestBrowserChannel::unreadBacklogRefused()
{
    int ends[2];
    QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
    BrowserChannel program(ends[0]);
    const QByteArray body(16 * 1024, 'x');
    int sent = 0;
    QElapsedTimer clock;
    clock.start();
    while (sent < 1000 && program.send(ChannelKind::Resize, body))
        ++sent;
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY2(sent < 1000, "every send was taken");
    // More than the socket itself holds was taken before the refusal.
    QVERIFY(sent * body.size() >= lumora::kMaxChannelBacklog);
    ::close(ends[1]);
}

QTEST_MAIN(TestBrowserChannel)

#include "test_browserchannel.moc"
