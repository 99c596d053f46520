// Who may answer on a loopback address: the kernel's socket tables (as
// /proc/net/tcp and /proc/net/tcp6 print them) written by hand, listening
// sockets of every form against every form of the address connected to,
// and the kernel's own answer for sockets of this test.
#include "server/siteowner.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>

#include <unistd.h>

using namespace lumora;

namespace {

// The account the checks are made for. It differs from 0 and from 65534, so a row can name root,
// the user or another account without overlap.
constexpr uid_t kUser = 1000;
// Stands at the top of both table files, also when a table holds no rows, so the reader has to
// step over it.
const QByteArray kHeader
    = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode\n";

// One socket: local address and port as the kernel prints them, its state
// (0A listening, 01 connected) and its owner.
QByteArray row(const char *local, const char *state, uid_t uid)
{
    // Only address, state and owner vary. The remote address is zero in IPv4 width even for rows
    // of the IPv6 table and for the connected state, so nothing but the state column tells a
    // connection from a listener here.
    return QByteArray("   0: ") + local + " 00000000:0000 " + state
        + " 00000000:00000000 00:00000000 00000000 " + QByteArray::number(uid)
        + "        0 4242 1 0000000000000000 100 0 0 10 0\n";
}

} // namespace

// The tests go from the outside in: listeners() judges printed tables, reaching() judges sockets
// built in memory, and the two kernel tests compare both kinds of answer with real sockets of this
// process.
class TestSiteOwner : public QObject
{
    Q_OBJECT

private slots:
    void listeners_data()
    {
        // The first two columns hold table rows without the header; refused tells whether a
        // problem text is expected. Port 8470 is 0x2116, the number after the colon in the rows.
        QTest::addColumn<QByteArray>("tcp");
        QTest::addColumn<QByteArray>("tcp6");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("refused");

        // 127.0.0.1:8470 is "0100007F:2116" on a little-endian machine.
        QTest::newRow("nobody listens")
            << QByteArray() << QByteArray() << QByteArray("127.0.0.1") << false;
        QTest::newRow("root's socket (the machine's site)")
            << row("0100007F:2116", "0A", 0) << QByteArray() << QByteArray("127.0.0.1") << false;
        QTest::newRow("the user's own site") << row("0100007F:2116", "0A", kUser) << QByteArray()
                                             << QByteArray("127.0.0.1") << false;
        QTest::newRow("another account on the address")
            << row("0100007F:2116", "0A", 65534) << QByteArray() << QByteArray("127.0.0.1") << true;
        QTest::newRow("another account on every IPv4 address")
            << row("00000000:2116", "0A", 65534) << QByteArray() << QByteArray("127.0.0.1") << true;
        // The printed row does not tell whether an IPv6 wildcard also takes IPv4 connections, so
        // it counts as reaching 127.0.0.1.
        QTest::newRow("another account on every IPv6 address (dual stack)")
            << QByteArray() << row("00000000000000000000000000000000:2116", "0A", 65534)
            << QByteArray("127.0.0.1") << true;
        QTest::newRow("another account on the IPv4-mapped address")
            << QByteArray() << row("0000000000000000FFFF00000100007F:2116", "0A", 65534)
            << QByteArray("127.0.0.1") << true;
        // ::1 ends in the bytes 00 00 00 01, printed as 01000000. Such a socket gets no IPv4
        // connection, so its owner does not matter for 127.0.0.1.
        QTest::newRow("another account on ::1 only")
            << QByteArray() << row("00000000000000000000000001000000:2116", "0A", 65534)
            << QByteArray("127.0.0.1") << false;
        // A trusted owner found first must not end the search: any other listener on the address
        // could be the one that answers.
        QTest::newRow("root first, another account too")
            << row("0100007F:2116", "0A", 0) + row("0100007F:2116", "0A", 65534) << QByteArray()
            << QByteArray("127.0.0.1") << true;
        QTest::newRow("another account on another loopback address") << row("0200007F:2116", "0A",
            65534) << QByteArray() << QByteArray("127.0.0.1") << false;
        // 0x2117 is 8471, one above the port asked for.
        QTest::newRow("another account on another port")
            << row("0100007F:2117", "0A", 65534) << QByteArray() << QByteArray("127.0.0.1")
            << false;
        // Address, port and owner are those of a refused row; state 01 alone makes it harmless.
        QTest::newRow("another account's connection, not listening") << row("0100007F:2116", "01",
            65534) << QByteArray() << QByteArray("127.0.0.1") << false;
        // The wildcard row matches the port, but the tables describe this machine only and say
        // nothing about who answers at 192.0.2.10.
        QTest::newRow("a site off this machine")
            << row("00000000:2116", "0A", 65534) << QByteArray() << QByteArray("192.0.2.10")
            << false;
        QTest::newRow("another account on the IPv4-mapped wildcard")
            << QByteArray() << row("0000000000000000FFFF000000000000:2116", "0A", 65534)
            << QByteArray("127.0.0.1") << true;
        QTest::newRow("another account on ::1, the site at ::1")
            << QByteArray() << row("00000000000000000000000001000000:2116", "0A", 65534)
            << QByteArray("::1") << true;
        QTest::newRow("another account on the address, the site at its mapped form")
            << row("0100007F:2116", "0A", 65534) << QByteArray() << QByteArray("::ffff:127.0.0.1")
            << true;
    }

    void listeners()
    {
        QFETCH(QByteArray, tcp);
        QFETCH(QByteArray, tcp6);
        QFETCH(QByteArray, host);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        const QString tcpPath = dir.filePath(QStringLiteral("tcp"));
        const QString tcp6Path = dir.filePath(QStringLiteral("tcp6"));
        // Both files are written even when their rows are empty. Each QFile closes at the end of
        // its round, which flushes the text before tableListeners reads it.
        for (const auto &[path, rows] :
            { std::pair { tcpPath, tcp }, std::pair { tcp6Path, tcp6 } }) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(kHeader + rows);
        }
        // The port is given twice, once to pick rows from the tables and once for the check
        // itself; both have to agree with the 2116 in the rows.
        const QString problem = listenerProblem(QHostAddress(QString::fromLatin1(host)), 8470,
            kUser, tableListeners(8470, tcpPath, tcp6Path));
        QCOMPARE(!problem.isEmpty(), refused);
        // The text must name the refused owner, so the row with root first also proves that the
        // right socket was blamed.
        if (refused)
            QVERIFY2(problem.contains(QLatin1String("uid 65534")), qPrintable(problem));
    }

    // One socket of another account, in every form it can take, against
    // every form of the address a connection goes to.
    void reaching_data()
    {
        QTest::addColumn<QString>("bound"); // the socket's address
        // Chooses between 16 and 4 address bytes for the socket, as an IPv4 address may be held by
        // a socket of either family.
        QTest::addColumn<bool>("ipv6Socket");
        // The printed tables in listeners() cannot express this flag; here it goes straight into
        // the TcpListener.
        QTest::addColumn<bool>("v6only");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("refused");
        const QString v4 = QStringLiteral("127.0.0.1");
        const QString v6 = QStringLiteral("::1");
        QTest::newRow("[::ffff:0.0.0.0], to 127.0.0.1")
            << QStringLiteral("::ffff:0.0.0.0") << true << false << v4 << true;
        QTest::newRow("[::ffff:0.0.0.0], to ::1")
            << QStringLiteral("::ffff:0.0.0.0") << true << false << v6 << false;
        QTest::newRow("[::ffff:127.0.0.1], to 127.0.0.1")
            << QStringLiteral("::ffff:127.0.0.1") << true << false << v4 << true;
        QTest::newRow("[::ffff:127.0.0.2], to 127.0.0.1")
            << QStringLiteral("::ffff:127.0.0.2") << true << false << v4 << false;
        // The same address bytes as in the row for both families below; only the flag turns the
        // result for 127.0.0.1.
        QTest::newRow("[::] IPv6 only, to 127.0.0.1")
            << QStringLiteral("::") << true << true << v4 << false;
        QTest::newRow("[::] IPv6 only, to ::1")
            << QStringLiteral("::") << true << true << v6 << true;
        QTest::newRow("[::] both families, to 127.0.0.1")
            << QStringLiteral("::") << true << false << v4 << true;
        QTest::newRow("[::1], to ::1") << QStringLiteral("::1") << true << true << v6 << true;
        QTest::newRow("[::1], to 127.0.0.1")
            << QStringLiteral("::1") << true << false << v4 << false;
        QTest::newRow("127.0.0.1, to ::ffff:127.0.0.1")
            << v4 << false << false << QStringLiteral("::ffff:127.0.0.1") << true;
        QTest::newRow("127.0.0.1, to ::1") << v4 << false << false << v6 << false;
        QTest::newRow("0.0.0.0, to 0.0.0.0 (loopback)")
            << QStringLiteral("0.0.0.0") << false << false << QStringLiteral("0.0.0.0") << true;
        QTest::newRow("0.0.0.0, to 127.9.9.9")
            << QStringLiteral("0.0.0.0") << false << false << QStringLiteral("127.9.9.9") << true;
        // The unspecified IPv6 target is treated as ::1, which this socket holds.
        QTest::newRow("[::1], to :: (loopback)")
            << QStringLiteral("::1") << true << true << QStringLiteral("::") << true;
        QTest::newRow("0.0.0.0, to 192.0.2.10 (elsewhere)")
            << QStringLiteral("0.0.0.0") << false << false << QStringLiteral("192.0.2.10") << false;
    }

    void reaching()
    {
        QFETCH(QString, bound);
        QFETCH(bool, ipv6Socket);
        QFETCH(bool, v6only);
        QFETCH(QString, target);
        QFETCH(bool, refused);
        const QHostAddress address(bound);
        // A misspelt address in a row would parse as null; it fails here instead of turning into
        // meaningless bytes.
        QVERIFY(!address.isNull());
        QByteArray bytes;
        if (ipv6Socket) {
            // The 16 bytes are already in network order, so they are copied as they stand.
            const Q_IPV6ADDR raw = address.toIPv6Address();
            bytes = QByteArray(reinterpret_cast<const char *>(raw.c), 16);
        } else {
            const quint32 raw = qToBigEndian(address.toIPv4Address());
            bytes = QByteArray(reinterpret_cast<const char *>(&raw), 4);
        }
        const QList<TcpListener> listening { { bytes, 65534, v6only } };
        const QString problem = listenerProblem(QHostAddress(target), 8470, kUser, listening);
        QCOMPARE(!problem.isEmpty(), refused);
        if (refused)
            QVERIFY2(problem.contains(QLatin1String("uid 65534")), qPrintable(problem));
        // Root's socket and the user's own are trusted in every form.
        for (const uid_t owner : { uid_t(0), kUser })
            QVERIFY(listenerProblem(QHostAddress(target), 8470, kUser, { { bytes, owner, v6only } })
                        .isEmpty());
    }

    // A socket of ours, as the kernel reports it, and as its tables print it.
    void kernelSeesOurListener_data()
    {
        // The expected address bytes show the family by their length: 4 for an IPv4 socket, 16 for
        // an IPv6 one. Both wildcard rows have the same 16 zero bytes and differ in v6only alone.
        QTest::addColumn<QHostAddress>("bound");
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<bool>("v6only");
        QTest::newRow("127.0.0.1")
            << QHostAddress(QHostAddress::LocalHost) << QByteArray("\x7f\x00\x00\x01", 4) << false;
        QTest::newRow("every address, both families")
            << QHostAddress(QHostAddress::Any) << QByteArray(16, '\0') << false;
        // Qt binds :: with IPV6_V6ONLY.
        QTest::newRow("every IPv6 address only")
            << QHostAddress(QHostAddress::AnyIPv6) << QByteArray(16, '\0') << true;
    }

    void kernelSeesOurListener()
    {
        QFETCH(QHostAddress, bound);
        QFETCH(QByteArray, address);
        QFETCH(bool, v6only);
        QTcpServer server;
        // No port is named, so the system picks a free one and the test cannot collide with a
        // running site.
        QVERIFY(server.listen(bound));
        const int port = server.serverPort();
        // v6only is left out here because it is compared separately, and only for the kernel's
        // direct answer.
        const auto sameSocket = [&](const TcpListener &socket) {
            return socket.address == address && socket.uid == ::getuid();
        };

        const std::optional<QList<TcpListener>> kernel = kernelListeners(port);
        QVERIFY(kernel);
        // A listener of both families is one socket and must be reported once, not once for each
        // family.
        QCOMPARE(kernel->size(), 1);
        QVERIFY(sameSocket(kernel->constFirst()));
        QCOMPARE(kernel->constFirst().v6only, v6only);
        const QList<TcpListener> tables = tableListeners(
            port, QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6"));
        QCOMPARE(tables.size(), 1);
        QVERIFY(sameSocket(tables.constFirst()));

        // Ours is trusted; the same socket held by another account is not.
        const QHostAddress target(v6only ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost);
        QVERIFY(listenerProblem(target, port, ::getuid()).isEmpty());
        // Only the owner changes in the copy, so the refusal can come from nothing else.
        QList<TcpListener> another = *kernel;
        another.first().uid = 65534;
        QVERIFY(!listenerProblem(target, port, 1000, another).isEmpty());

        server.close();
        // If the kernel gives no answer, the substitute list holds one element and the check
        // fails. A missing answer thus cannot pass for "nobody listens".
        QVERIFY(kernelListeners(port).value_or(QList<TcpListener> { {} }).isEmpty());
    }

    // The socket that accepted a connection of ours, asked of the kernel by
    // the connection's four numbers; a dual-stack listener's accepted
    // socket is an IPv6 one holding the IPv4 addresses.
    void kernelNamesTheAcceptingSocket_data()
    {
        QTest::addColumn<QHostAddress>("bound");
        QTest::addColumn<QHostAddress>("target");
        QTest::newRow("127.0.0.1")
            << QHostAddress(QHostAddress::LocalHost) << QHostAddress(QHostAddress::LocalHost);
        QTest::newRow("::1") << QHostAddress(QHostAddress::LocalHostIPv6)
                             << QHostAddress(QHostAddress::LocalHostIPv6);
        QTest::newRow("127.0.0.1 on a listener of both families")
            << QHostAddress(QHostAddress::Any) << QHostAddress(QHostAddress::LocalHost);
    }

    void kernelNamesTheAcceptingSocket()
    {
        QFETCH(QHostAddress, bound);
        QFETCH(QHostAddress, target);
        QTcpServer server;
        QVERIFY(server.listen(bound));
        QTcpSocket client;
        client.connectToHost(target, server.serverPort());
        // The server object never takes the connection. The kernel completes the handshake by
        // itself, so this blocking wait needs no event loop.
        QVERIFY(client.waitForConnected(5000));
        // Both ends are seen from the client; the accepted socket holds the same pair the other
        // way round.
        const TcpEnd local { client.localAddress(), client.localPort() };
        const TcpEnd peer { client.peerAddress(), client.peerPort() };
        // A missing answer becomes the highest uid, which makes the comparison fail with a
        // readable value.
        QCOMPARE(acceptingSocketOwner(local, peer).value_or(uid_t(-1)), ::getuid());
        QVERIFY(acceptedConnectionProblem(local, peer, ::getuid()).isEmpty());
        // The same question, asked with the client's descriptor in place of the two ends.
        QVERIFY(acceptedConnectionProblem(int(client.socketDescriptor()), ::getuid()).isEmpty());
        // A connection of another port holds no socket of this machine.
        const TcpEnd elsewhere { peer.address, quint16(peer.port == 1 ? 2 : 1) };
        // The changed port is 1, or 2 if the real one was 1, so the four numbers differ from the
        // open connection's.
        QVERIFY(!acceptingSocketOwner(local, elsewhere));
    }
};

// The class is declared in a source file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestSiteOwner)
#include "test_siteowner.moc"
