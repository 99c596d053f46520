#pragma once

// A loopback address whose connections hang, as a server behind a slow or
// dead network does: the port listens, but its queue of connections not yet
// accepted is full, so the kernel drops every further connection attempt
// and the client keeps resending it. release() starts accepting (and closing
// at once), and a waiting attempt gets through at its next resend (after 1 s,
// 3 s, ... of waiting).
//
//   StalledListener stalled;                 // connections to it hang
//   ... address() as the connection test's server address ...
//   stalled.release();                       // now they succeed
//   stalled.stall();                         // and hang again

#include <QByteArray>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace lumora::test {

class StalledListener
{
public:
    StalledListener()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(m_listener, 0) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        ::fcntl(m_listener, F_SETFL, O_NONBLOCK);
        stall();
    }
    ~StalledListener()
    {
        m_notifier.reset();
        for (int fd : m_fillers)
            ::close(fd);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    StalledListener(const StalledListener &) = delete;
    StalledListener &operator=(const StalledListener &) = delete;

    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QByteArray address() const { return "127.0.0.1:" + QByteArray::number(m_port); }

    // From now on every connection is accepted and closed: a reachable server.
    void release()
    {
        if (m_notifier)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(m_listener, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { acceptAll(); });
        acceptAll();
    }

    // Connections hang again: accepting stops and the queue is filled.
    void stall()
    {
        if (!isListening())
            return;
        m_notifier.reset();
        acceptAll();
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_port);
        // A backlog of 0 still queues one connection; more fill it.
        for (int i = 0; i < 3; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
            [[maybe_unused]] const int started
                = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
            m_fillers.push_back(fd);
        }
    }

private:
    void acceptAll()
    {
        for (int fd; (fd = ::accept(m_listener, nullptr, nullptr)) >= 0;)
            ::close(fd);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::vector<int> m_fillers;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace lumora::test
