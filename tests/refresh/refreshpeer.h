#pragma once

// An in-process HTTP peer for the refresh tests: answers by path prefix, can
// drop a request (close without answering, which fails the transfer), and
// runs a hook before it answers, from the event loop of the waiting client,
// so a test can act in the middle of a refresh. It records every connection
// in the order accepted, with the target it asked for (empty for a
// connection that sent nothing, as the connection test does).

#include <QBuffer>
#include <QByteArrayList>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

namespace lumora::test {

// A JPEG of one colour at the map's size, so a test can tell maps apart.
inline QByteArray jpegOf(const QColor &colour, int width = 840, int height = 612)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

class RefreshPeer : public QObject
{
public:
    struct Answer
    {
        QByteArray body;
        bool drop = false; // close without a status line: the transfer fails
    };

    QHash<QByteArray, Answer> answers; // by path prefix; the longest prefix wins
    QByteArrayList wire; // per connection, in order: its target or ""
    // Runs with each request's target before the answer goes out.
    std::function<void(const QByteArray &target)> beforeAnswer;

    RefreshPeer()
    {
        m_server.listen(QHostAddress::LocalHost);
        m_port = m_server.serverPort();
        connect(&m_server, &QTcpServer::newConnection, this, [this] { acceptAll(); });
    }

    quint16 port() const { return m_port; }
    // Stops listening: connections to the port are refused from now on.
    void refuse() { m_server.close(); }
    QByteArray baseUrl() const { return "http://127.0.0.1:" + QByteArray::number(port()); }
    QByteArray address() const { return "127.0.0.1:" + QByteArray::number(port()); }

    // The targets of the requests, leaving out connections that sent nothing.
    QByteArrayList targets() const
    {
        QByteArrayList result;
        for (const QByteArray &target : wire)
            if (!target.isEmpty())
                result << target;
        return result;
    }
    void clear() { wire.clear(); }

    // Plain answers of a working site.
    void answerLikeTheSite()
    {
        answers.insert("/atlag.php",
            { "12.5 \xb0"
              "C" });
        answers.insert("/getdata.php?mod=idotext&", { "Der\xfclt" });
        answers.insert("/getdata.php?mod=ido&", { "21" });
        answers.insert("/getdata.php?mod=szel&", { "23" });
        answers.insert("/getdata.php?mod=szeltext&", { "Gyenge \xe9szakkeleti sz\xe9l" });
        answers.insert("/getdata.php?mod=hom&", { "14" });
        answers.insert("/kep.php?kep=hoterkep", { jpegOf(Qt::red) });
        answers.insert("/kep.php?kep=felhokep", { jpegOf(Qt::green) });
        answers.insert("/kep.php?kep=legnyomasterkep", { jpegOf(Qt::blue) });
    }

private:
    void acceptAll()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            const qsizetype index = wire.size();
            wire << QByteArray();
            connect(socket, &QTcpSocket::readyRead, this,
                [this, socket, index] { readHead(socket, index); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void readHead(QTcpSocket *socket, qsizetype index)
    {
        QByteArray &head = m_heads[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n"))
            return;
        const QByteArray line = head.left(head.indexOf("\r\n"));
        m_heads.remove(socket);
        const qsizetype first = line.indexOf(' ');
        const QByteArray target = line.mid(first + 1, line.lastIndexOf(' ') - first - 1);
        wire[index] = target;
        // Answered from a fresh turn of the loop, not from inside the socket's
        // signal, so the hook may start transfers of its own.
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(0, this, [this, guarded, target] {
            if (beforeAnswer)
                beforeAnswer(target);
            if (guarded)
                answer(guarded, target);
        });
    }

    void answer(QTcpSocket *socket, const QByteArray &target)
    {
        Answer answer { "<html><body>Nincs ilyen oldal</body></html>" };
        qsizetype best = -1;
        for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
            if (target.startsWith(it.key()) && it.key().size() > best) {
                best = it.key().size();
                answer = it.value();
            }
        }
        if (!answer.drop)
            socket->write("HTTP/1.0 200 OK\r\nContent-Length: "
                + QByteArray::number(answer.body.size()) + "\r\n\r\n" + answer.body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    quint16 m_port = 0;
    QHash<QTcpSocket *, QByteArray> m_heads;
};

} // namespace lumora::test
