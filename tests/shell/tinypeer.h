#pragma once

// A small HTTP peer for tests that need answers the demo site does not give:
// it answers every request with the body set for the longest matching path
// prefix, and counts the connections it accepts.

#include <QByteArrayList>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace lumora::test {

class TinyPeer : public QObject
{
public:
    struct Answer
    {
        QByteArray status = "200 OK";
        QByteArray body;
    };

    QHash<QByteArray, Answer> answers; // by path prefix
    QByteArrayList targets; // request targets in order
    int connections = 0;
    std::function<void()> onConnection; // runs as each connection is accepted

    TinyPeer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                if (onConnection)
                    onConnection();
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    QByteArray baseUrl() const { return "http://127.0.0.1:" + QByteArray::number(port()); }
    QByteArray address() const { return "127.0.0.1:" + QByteArray::number(port()); }

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &head = m_heads[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n"))
            return;
        const QByteArray line = head.left(head.indexOf("\r\n"));
        const QByteArray target
            = line.mid(line.indexOf(' ') + 1, line.lastIndexOf(' ') - line.indexOf(' ') - 1);
        m_heads.remove(socket);
        targets << target;
        Answer answer { "404 Not Found", "<html><body>Nincs ilyen oldal</body></html>" };
        qsizetype best = -1;
        for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
            if (target.startsWith(it.key()) && it.key().size() > best) {
                best = it.key().size();
                answer = it.value();
            }
        }
        socket->write("HTTP/1.0 " + answer.status + "\r\nContent-Length: "
            + QByteArray::number(answer.body.size()) + "\r\n\r\n" + answer.body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_heads;
};

} // namespace lumora::test
