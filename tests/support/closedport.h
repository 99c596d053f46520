#pragma once

#include <QByteArray>

namespace lumora::test {

// A port of 127.0.0.1 where nothing listens, held for the object's life: a
// socket bound to it but never listening, so a connection there is refused
// and no parallel test can take the port meanwhile (a port found by binding
// and closing again can be).
class ClosedPort
{
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;

    quint16 port() const { return m_port; }
    QByteArray address() const; // "127.0.0.1:<port>"

private:
    int m_socket = -1;
    quint16 m_port = 0;
};

} // namespace lumora::test
