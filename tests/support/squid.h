#pragma once

// Debian's squid, the caching proxy of offices and schools, started for a
// test in the foreground on 127.0.0.1 with a configuration, logs and pid file
// of its own in a scratch folder, under a service name of its own, without a
// disk cache; stopped when the object goes. Like tinyproxy it cannot take
// port 0 and tell, so it is started on a port that was free a moment ago, and
// again on another should that one be taken; it is ready once its log says it
// accepts connections.

#include "support/localproxy.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace lumora::test {

class Squid : public LocalProxy
{
public:
    // The installed program, or an empty text when there is none.
    static QString binary();

    Squid();
    ~Squid() override;
    Squid(const Squid &) = delete;
    Squid &operator=(const Squid &) = delete;

    bool isReady() const override { return m_ready; }
    quint16 port() const override { return m_port; }
    // What it printed, and its own log (cache.log).
    QByteArray output() override;

private:
    bool start(const QString &program);
    QByteArray cacheLog() const;

    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
    bool m_ready = false;
};

} // namespace lumora::test
