/*
 * Chooses the class for the proxy kind asked for, and offers its subclasses what comes before and
 * after a run: finding the program, a port number to put in a configuration, and ending the
 * process.
 */
#include "support/localproxy.h"

#include "support/squid.h"
#include "support/tinyproxy.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

namespace lumora::test {

QString LocalProxy::name(ProxyKind kind)
{
    return kind == ProxyKind::Squid ? QStringLiteral("squid") : QStringLiteral("tinyproxy");
}

std::unique_ptr<LocalProxy> LocalProxy::start(ProxyKind kind)
{
    if (kind == ProxyKind::Squid)
        return std::make_unique<Squid>();
    return std::make_unique<Tinyproxy>();
}

QString LocalProxy::installed(const QString &program)
{
    return QStandardPaths::findExecutable(
        program, { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin") });
}

void LocalProxy::stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // SIGTERM lets the proxy end in its own way; after 5 s without an exit it is killed, and the
    // second wait collects it.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

quint16 LocalProxy::portFreeAMomentAgo()
{
    // Port 0 lets the kernel choose; the probe closes on return, which leaves the port for the
    // proxy to bind.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace lumora::test
