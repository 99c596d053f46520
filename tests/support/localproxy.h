#pragma once

// The office proxies our users sit behind, started for a test or benchmark on
// a port of 127.0.0.1 with a configuration of their own in a scratch folder,
// and stopped when the object goes: Debian's squid and tinyproxy. A
// system-wide instance of either (squid's service on port 3128) is never
// touched.
//
//   auto squid = LocalProxy::start(ProxyKind::Squid);
//   QVERIFY2(squid->isReady(), squid->output().constData());
//   client.setProxy("127.0.0.1", squid->port());

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class QProcess;

namespace lumora::test {

enum class ProxyKind { Squid, Tinyproxy };

class LocalProxy
{
public:
    static QList<ProxyKind> allKinds() { return { ProxyKind::Squid, ProxyKind::Tinyproxy }; }
    static QString name(ProxyKind kind);
    static std::unique_ptr<LocalProxy> start(ProxyKind kind);

    virtual ~LocalProxy() = default;
    // True once it accepts connections.
    virtual bool isReady() const = 0;
    virtual quint16 port() const = 0;
    // What it printed and logged so far, for failure messages.
    virtual QByteArray output() = 0;

protected:
    // The program installed in /usr/sbin or /usr/bin, or an empty text.
    static QString installed(const QString &program);
    // Neither proxy can take port 0 and tell which port it got.
    static quint16 portFreeAMomentAgo();
    // Asks it to end, and ends it when it does not.
    static void stop(QProcess &process);
};

} // namespace lumora::test
