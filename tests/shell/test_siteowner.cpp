// Who may answer on the default site's loopback address: the kernel's socket
// tables (as /proc/net/tcp and /proc/net/tcp6 print them) written by hand,
// and the kernel's own answer for sockets of this test.
#include "shell/siteowner.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <unistd.h>

using namespace lumora;

namespace {

// A fixed uid for the table rows, so that their verdicts do not depend on the account that runs
// the test.
constexpr uid_t kUser = 1000;
const QByteArray kHeader
    = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode\n";

// One socket: local address and port as the kernel prints them, its state
// (0A listening, 01 connected) and its owner.
QByteArray row(const char *local, const char *state, uid_t uid)
{
    // Only the address, state and uid vary; the other fields are filler in the table's layout. The
    // line ends with its own newline, so rows can be joined with + into one table.
    return QByteArray("   0: ") + local + " 00000000:0000 " + state
        + " 00000000:00000000 00:00000000 00000000 " + QByteArray::number(uid)
        + "        0 4242 1 0000000000000000 100 0 0 10 0\n";
}

} // namespace

class TestSiteOwner : public QObject
{
    Q_OBJECT

private slots:
    void listeners_data()
    {
        // The tcp and tcp6 columns hold rows without the header, which listeners() puts in front;
        // an empty one gives a table with the header alone. The port is 8470 = 0x2116.
        QTest::addColumn<QByteArray>("tcp");
        QTest::addColumn<QByteArray>("tcp6");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("refused");

        // 127.0.0.1:8470 is "0100007F:2116" on a little-endian machine.
        QTest::newRow("nobody listens") << QByteArray() << QByteArray() << QByteArray("127.0.0.1")
                                        << false;
        QTest::newRow("root's socket (the machine's site)")
            << row("0100007F:2116", "0A", 0) << QByteArray() << QByteArray("127.0.0.1") << false;
        QTest::newRow("the user's own site") << row("0100007F:2116", "0A", kUser) << QByteArray()
                                             << QByteArray("127.0.0.1") << false;
        // Uid 65534 is neither root (0) nor kUser (1000), the two owners accepted in the rows
        // above.
        QTest::newRow("another account on the address")
            << row("0100007F:2116", "0A", 65534) << QByteArray() << QByteArray("127.0.0.1") << true;
        QTest::newRow("another account on every IPv4 address")
            << row("00000000:2116", "0A", 65534) << QByteArray() << QByteArray("127.0.0.1") << true;
        QTest::newRow("another account on every IPv6 address (dual stack)")
            << QByteArray() << row("00000000000000000000000000000000:2116", "0A", 65534)
            << QByteArray("127.0.0.1") << true;
        QTest::newRow("another account on the IPv4-mapped address")
            << QByteArray() << row("0000000000000000FFFF00000100007F:2116", "0A", 65534)
            << QByteArray("127.0.0.1") << true;
        QTest::newRow("another account on ::1 only")
            << QByteArray() << row("00000000000000000000000001000000:2116", "0A", 65534)
            << QByteArray("127.0.0.1") << false;
        // An accepted owner in the first row must not end the search: the second row still
        // decides.
        QTest::newRow("root first, another account too")
            << row("0100007F:2116", "0A", 0) + row("0100007F:2116", "0A", 65534) << QByteArray()
            << QByteArray("127.0.0.1") << true;
        QTest::newRow("another account on another loopback address")
            << row("0200007F:2116", "0A", 65534) << QByteArray() << QByteArray("127.0.0.1") << false;
        // 0x2117 is 8471, one above the port asked about.
        QTest::newRow("another account on another port")
            << row("0100007F:2117", "0A", 65534) << QByteArray() << QByteArray("127.0.0.1") << false;
        QTest::newRow("another account's connection, not listening")
            << row("0100007F:2116", "01", 65534) << QByteArray() << QByteArray("127.0.0.1") << false;
        // The wildcard row would match a loopback host; here the host is elsewhere, so local
        // sockets have no say.
        QTest::newRow("a site off this machine")
            << row("00000000:2116", "0A", 65534) << QByteArray() << QByteArray("192.0.2.10") << false;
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
        // Each file closes at the end of its turn, which flushes it before tableListeners reads
        // it.
        for (const auto &[path, rows] : {std::pair{tcpPath, tcp}, std::pair{tcp6Path, tcp6}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(kHeader + rows);
        }
        const QString problem = loopbackListenerProblem(
            host, 8470, kUser, tableListeners(8470, tcpPath, tcp6Path));
        QCOMPARE(!problem.isEmpty(), refused);
        // The message must name the refused account; with root's row first, this also shows that
        // the right row was reported.
        if (refused)
            QVERIFY2(problem.contains(QLatin1String("uid 65534")), qPrintable(problem));
    }

    // A socket of ours, as the kernel reports it, and as its tables print it.
    void kernelSeesOurListener_data()
    {
        QTest::addColumn<QHostAddress>("bound");
        QTest::addColumn<QByteArray>("address");
        // The length is given because the address contains zero bytes: without it the array would
        // end after 7f.
        QTest::newRow("127.0.0.1") << QHostAddress(QHostAddress::LocalHost)
                                   << QByteArray("\x7f\x00\x00\x01", 4);
        QTest::newRow("every address, both families")
            << QHostAddress(QHostAddress::Any) << QByteArray(16, '\0');
    }

    void kernelSeesOurListener()
    {
        QFETCH(QHostAddress, bound);
        QFETCH(QByteArray, address);
        QTcpServer server;
        // No port is given, so the system picks a free one, and it can be read only after
        // listen().
        QVERIFY(server.listen(bound));
        const int port = server.serverPort();
        const auto sameSocket = [&](const TcpListener &socket) {
            return socket.address == address && socket.uid == ::getuid();
        };

        const std::optional<QList<TcpListener>> kernel = kernelListeners(port);
        QVERIFY(kernel);
        // Exactly one entry, also for the dual-stack socket, which must not appear once per
        // family.
        QCOMPARE(kernel->size(), 1);
        QVERIFY(sameSocket(kernel->constFirst()));
        // The same raw address bytes are expected from the printed tables as from the kernel's
        // answer, which checks the word order on the machine at hand.
        const QList<TcpListener> tables = tableListeners(
            port, QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6"));
        QCOMPARE(tables.size(), 1);
        QVERIFY(sameSocket(tables.constFirst()));

        // Ours is trusted; the same socket held by another account is not.
        QVERIFY(loopbackListenerProblem("127.0.0.1", port, ::getuid()).isEmpty());
        // A copy with only the owner changed, so the refusal can come from nothing but the uid.
        QList<TcpListener> another = *kernel;
        another.first().uid = 65534;
        QVERIFY(!loopbackListenerProblem("127.0.0.1", port, 1000, another).isEmpty());

        server.close();
        // The fallback list holds one default entry, so a query that gives no answer fails here
        // instead of passing as "nobody listens".
        QVERIFY(kernelListeners(port).value_or(QList<TcpListener>{{}}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSiteOwner)
#include "test_siteowner.moc"
