// The demo site started by a socket unit: it serves on the listening socket
// the service manager hands over (LISTEN_PID, LISTEN_FDS, descriptor 3)
// instead of its --port, and ignores sockets meant for another process.

#include "support/demosite.h"
#include "support/testpaths.h"
#include "support/timing.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace lumora::test;

namespace {

// As systemd does it: the variables name the process that execs the site.
const QString kHandOver
    = QStringLiteral(R"(export LISTEN_PID=${FOR_PID:-$$} LISTEN_FDS=1; exec "$0" "$@")");

// The port of the line "lumora-demo-site <what> on 127.0.0.1:<port>".
quint16 announcedPort(QProcess &site, const QString &what)
{
    while (!site.canReadLine()) {
        if (!site.waitForReadyRead(scaledMs(30000)))
            return 0;
    }
    const QRegularExpressionMatch match
        = QRegularExpression(
            QStringLiteral("^lumora-demo-site %1 on 127\\.0\\.0\\.1:(\\d+)$").arg(what))
              .match(QString::fromLatin1(site.readLine().trimmed()));
    return match.hasMatch() ? match.captured(1).toUShort() : 0;
}

} // namespace

class TestDemoSiteActivation : public QObject
{
    Q_OBJECT

private slots:
    void socketFromTheServiceManager_data()
    {
        QTest::addColumn<bool>("forThisProcess");
        QTest::newRow("handed to the site") << true;
        QTest::newRow("meant for another process") << false;
    }
    void socketFromTheServiceManager()
    {
        QFETCH(bool, forThisProcess);
        QTcpServer handed;
        QVERIFY(handed.listen(QHostAddress::LocalHost, 0));
        const int fd = int(handed.socketDescriptor());

        QProcess site;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!forThisProcess)
            env.insert(QStringLiteral("FOR_PID"), QStringLiteral("1"));
        site.setProcessEnvironment(env);
        site.setChildProcessModifier([fd] { ::dup2(fd, 3); });
        site.start(QStringLiteral("sh"),
            { QStringLiteral("-c"), kHandOver, binDir() + QStringLiteral("/lumora-demo-site"),
                QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--control"),
                QStringLiteral("--exit-with-parent") });
        QVERIFY(site.waitForStarted(scaledMs(10000)));
        const quint16 port = announcedPort(site, QStringLiteral("listening"));
        QVERIFY(port != 0);
        const quint16 controlPort = announcedPort(site, QStringLiteral("control"));
        QVERIFY(controlPort != 0);
        QCOMPARE(port == handed.serverPort(), forThisProcess);

        const DemoSite::Answer answer = DemoSite::exchange(port, "GET /atlag.php HTTP/1.0\r\n\r\n");
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.body.endsWith(" \xB0"
                                     "C"));
        // The socket is the service manager's: the site will not close it.
        const DemoSite::Answer refuse
            = DemoSite::exchange(controlPort, "GET /_control?fault=refuse HTTP/1.0\r\n\r\n");
        QCOMPARE(refuse.status, forThisProcess ? 400 : 200);
        site.kill();
        site.waitForFinished(scaledMs(5000));
    }

    void handedSomethingElse()
    {
        // Descriptor 3 is a file, not a listening socket: a clear word, no site.
        QProcess site;
        site.setChildProcessModifier([] {
            const int file = ::open("/dev/null", O_RDONLY);
            ::dup2(file, 3);
        });
        site.start(QStringLiteral("sh"),
            { QStringLiteral("-c"), kHandOver, binDir() + QStringLiteral("/lumora-demo-site") });
        QVERIFY(site.waitForFinished(scaledMs(30000)));
        QCOMPARE(site.exitCode(), 1);
        QVERIFY2(
            site.readAllStandardError().contains("no listening socket"), "expected the reason");
    }
};

QTEST_GUILESS_MAIN(TestDemoSiteActivation)
#include "test_demosite_activation.moc"
