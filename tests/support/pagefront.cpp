#include "support/pagefront.h"

#include <QTcpSocket>

#include <algorithm>

namespace lumora::test {

namespace {

// The head with its Connection header lines replaced by "Connection: close".
QByteArray closingHead(const QByteArray &head)
{
    // Trimming takes the '\r' off each line, and blank lines are dropped since one would end the
    // head too early. "GET / HTTP/1.1", "Host: a", "Connection: keep-alive" comes out as the first
    // two lines, then "Connection: close" and the one blank line.
    QList<QByteArray> lines = head.split('\n');
    lines.removeIf(
        [](const QByteArray &line) { return line.trimmed().toLower().startsWith("connection:"); });
    QByteArray rebuilt;
    for (const QByteArray &line : lines) {
        if (!line.trimmed().isEmpty())
            rebuilt += line.trimmed() + "\r\n";
    }
    return rebuilt + "Connection: close\r\n\r\n";
}

} // namespace

PageFront::PageFront(quint16 backendPort, QObject *parent)
    : QObject(parent)
    , m_backendPort(backendPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &PageFront::onConnection);
    // With no port given the system picks a free one, which port() then tells; a failed listen
    // shows only in isListening().
    m_server.listen(QHostAddress::LocalHost);
}

QByteArray PageFront::address() const
{
    return "127.0.0.1:" + QByteArray::number(port());
}

bool PageFront::asked(const QByteArray &prefix) const
{
    return std::any_of(m_targets.cbegin(), m_targets.cend(),
        [&](const QByteArray &target) { return target.startsWith(prefix); });
}

void PageFront::onConnection()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::readyRead, client, [this, client] {
            // Once routed, later bytes are a request body, which the handler connected further
            // down passes on.
            if (client->property("routed").toBool())
                return;
            // peek() leaves the bytes in the socket, so a head that arrives in pieces is looked at
            // again from its start each time.
            const QByteArray arrived = client->peek(1 << 20);
            const qsizetype end = arrived.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            client->setProperty("routed", true);
            const QByteArray head = client->read(end + 4);
            // "GET /a?b=1 HTTP/1.1" gives the target "/a?b=1"; value(1) gives an empty one when
            // the line has no second word.
            const QList<QByteArray> words = head.left(head.indexOf('\r')).split(' ');
            const QByteArray target = words.value(1);
            // Noted before the choice below, so targets() holds answered and forwarded requests
            // alike.
            m_targets.append(target);
            const QByteArray path = target.left(target.indexOf('?'));
            if (pages.contains(path)) {
                const Page &page = pages.value(path);
                client->write("HTTP/1.1 200 OK\r\nContent-Type: " + page.type
                    + "\r\nContent-Length: " + QByteArray::number(page.body.size())
                    + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + page.body);
                // Closes only after the bytes written above have been sent.
                client->disconnectFromHost();
                return;
            }
            // The site behind answers, and closes after it.
            auto *backend = new QTcpSocket(client);
            // The client's socket keeps whatever arrives before the backend is connected; this
            // handler then sends the head first and those bytes after it.
            connect(backend, &QTcpSocket::connected, backend, [client, backend, head] {
                backend->write(closingHead(head));
                backend->write(client->readAll()); // a body that came with the head
            });
            connect(backend, &QTcpSocket::readyRead, client,
                [client, backend] { client->write(backend->readAll()); });
            connect(backend, &QTcpSocket::disconnected, client,
                [client] { client->disconnectFromHost(); });
            // A backend that refuses the connection leaves the client with a closed connection and
            // no response.
            connect(backend, &QTcpSocket::errorOccurred, client,
                [client] { client->disconnectFromHost(); });
            connect(client, &QTcpSocket::readyRead, backend, [client, backend] {
                // Before the connection stands, the bytes stay unread for the connected handler
                // above; taking them here would put the body ahead of the head.
                if (backend->state() == QAbstractSocket::ConnectedState)
                    backend->write(client->readAll());
            });
            backend->connectToHost(QHostAddress::LocalHost, m_backendPort);
        });
    }
}

} // namespace lumora::test
