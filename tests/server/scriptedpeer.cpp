/*
 * Plays canned bytes to the clients of a loopback TCP server and records what they sent. A new
 * connection gets an index into m_received and m_started, which grow together; onReadyRead()
 * collects bytes there until the blank line, chooses a script and hands it to play(), which sends
 * piece after piece by timer. It all runs in event-loop callbacks, so a client in the same thread
 * must keep events running while it waits.
 */
#include "scriptedpeer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace lumora::test {

// headerLines must carry its own line ends, since just the blank line is added here; it may be
// empty.
PeerScript answer(
    const QByteArray &statusLine, const QByteArray &body, const QByteArray &headerLines)
{
    return PeerScript { { { 0, statusLine + "\r\n" + headerLines + "\r\n" + body } } };
}

ScriptedPeer::ScriptedPeer(QObject *parent)
    : QObject(parent)
{
    m_default = answer("HTTP/1.0 200 OK", "ok");
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedPeer::onNewConnection);
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("ScriptedPeer cannot listen: %s", qPrintable(m_server.errorString()));
}

QByteArray ScriptedPeer::address() const
{
    return "127.0.0.1:" + QByteArray::number(port());
}

void ScriptedPeer::addRoute(const QByteArray &key, const PeerScript &script)
{
    m_routes.append({ key, script });
}

void ScriptedPeer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        const int index = m_received.size();
        m_received.append(QByteArray());
        m_started.append(false);
        connect(socket, &QTcpSocket::readyRead, this,
            [this, socket, index] { onReadyRead(socket, index); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { ++m_closed; });
        if (m_default.answerBeforeRequest) {
            // Marked as started, so that the request arriving later is recorded but not answered a
            // second time.
            m_started[index] = true;
            play(socket, m_default, 0);
        }
    }
}

void ScriptedPeer::onReadyRead(QTcpSocket *socket, int index)
{
    m_received[index] += socket->readAll();
    const QByteArray &request = m_received[index];
    if (m_started[index] || !request.contains("\r\n\r\n"))
        return;
    m_started[index] = true;
    const QByteArray firstLine = request.left(request.indexOf("\r\n"));
    PeerScript script = m_default;
    // The first match in the order of the addRoute() calls wins.
    for (const auto &route : std::as_const(m_routes)) {
        if (firstLine.contains(route.first)) {
            script = route.second;
            break;
        }
    }
    play(socket, script, 0);
}

void ScriptedPeer::play(QTcpSocket *socket, const PeerScript &script, int piece)
{
    if (piece == script.pieces.size()) {
        if (script.closeAtEnd)
            socket->disconnectFromHost();
        return;
    }
    // The socket may be gone when the timer fires; the guard is null then and the rest of the
    // script is dropped.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(script.pieces[piece].delayMs, this, [this, guard, script, piece] {
        if (!guard || guard->state() != QAbstractSocket::ConnectedState)
            return;
        guard->write(script.pieces[piece].bytes);
        guard->flush();
        play(guard, script, piece + 1);
    });
}

QByteArray textOf(HttpClient &client, const QByteArray &url)
{
    try {
        return client.FetchText(url);
    } catch (const Failure &failure) {
        return "<failure: " + failure.message().toUtf8() + ">";
    }
}

} // namespace lumora::test
