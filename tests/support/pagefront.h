#pragma once

// The weather site with pages of a test's own in front of it, as a site
// rewritten on its way would be: a request for one of the given paths gets
// that page, any other goes to the site behind. Every connection carries
// one request (each is answered with "Connection: close"), so the front
// sees, and keeps, every request line the program or its browser sends.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>

namespace lumora::test {

class PageFront : public QObject
{
public:
    struct Page
    {
        QByteArray type; // Content-Type
        QByteArray body;
    };

    // backendPort: the site behind, on 127.0.0.1.
    explicit PageFront(quint16 backendPort, QObject *parent = nullptr);

    // By path (the target up to its query).
    QHash<QByteArray, Page> pages;

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    QByteArray address() const; // "127.0.0.1:<port>"
    QByteArray baseUrl() const { return "http://" + address(); }
    // The targets asked for so far, in the order they arrived.
    const QList<QByteArray> &targets() const { return m_targets; }
    bool asked(const QByteArray &prefix) const;

private:
    void onConnection();

    QTcpServer m_server;
    quint16 m_backendPort;
    QList<QByteArray> m_targets;
};

} // namespace lumora::test
