#pragma once

// Debian's tinyproxy, started for a test on 127.0.0.1 with a generated
// configuration, and stopped when the object goes. It cannot take port 0 and
// tell which port it got, so it is started on a port that was free a moment
// ago, and started again on another should a parallel test take that one
// first; it is ready once it says it accepts connections.

#include "support/localproxy.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace lumora::test {

class Tinyproxy : public LocalProxy
{
public:
    // The installed program, or an empty text when there is none.
    static QString binary();

    Tinyproxy();
    ~Tinyproxy() override;
    Tinyproxy(const Tinyproxy &) = delete;
    Tinyproxy &operator=(const Tinyproxy &) = delete;

    // True once it accepts connections.
    bool isReady() const override { return m_ready; }
    quint16 port() const override { return m_port; }
    QByteArray address() const; // "127.0.0.1:<port>"
    // Everything it printed so far (its log), for failure messages.
    QByteArray output() override;
    // Connections accepted so far, and the request lines read on them
    // ("GET http://host:port/path HTTP/1.0"), in order.
    int connectionCount();
    QList<QByteArray> requestLines();

private:
    bool start(const QString &program);

    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
    bool m_ready = false;
};

} // namespace lumora::test
