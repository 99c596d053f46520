/*
 * Reserves a loopback port in the constructor and frees it in the destructor; since listen() is
 * never called, the kernel turns away whoever connects in between.
 */
#include "support/closedport.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumora::test {

ClosedPort::ClosedPort()
{
    // No SO_REUSEADDR: while this socket holds the port, nobody else binds it.
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname() then fills in the real one.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), length) != 0
        || ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("ClosedPort: cannot bind a port of 127.0.0.1");
    m_port = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

QByteArray ClosedPort::address() const
{
    return "127.0.0.1:" + QByteArray::number(m_port);
}

} // namespace lumora::test
