/*
 * Accepts loopback connections, collects what each one sends and plays back a script of timed
 * pieces. A connection gets a running index on arrival, and recorded() turns that into its
 * position in the parallel lists of bytes, targets and started flags. Once the request's headers
 * are complete, a script is chosen and played from the event loop, so a test must keep that loop
 * running to get answers.
 */
#include "scriptedpeer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace lumora::test {

// The status line comes without a line end, each header line with its own. No length is added, so
// the close after the last piece marks the end of the body.
PeerScript answer(
    const QByteArray &statusLine, const QByteArray &body, const QByteArray &headerLines)
{
    return PeerScript { { { 0, statusLine + "\r\n" + headerLines + "\r\n" + body } } };
}

namespace {

PeerScript scriptOf(const ScriptedPeer::Answer &answer)
{
    // A script without pieces still has closeAtEnd set, so play() closes at once and sends
    // nothing.
    if (answer.drop)
        return {};
    return PeerScript { { { 0,
        "HTTP/1.0 " + answer.status + "\r\nContent-Length: "
            + QByteArray::number(answer.body.size()) + "\r\n\r\n" + answer.body } } };
}

} // namespace

ScriptedPeer::ScriptedPeer(QObject *parent)
    : QObject(parent)
{
    m_default = scriptOf({ "<html><body>Nincs ilyen oldal</body></html>", "404 Not Found" });
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedPeer::onNewConnection);
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("ScriptedPeer cannot listen: %s", qPrintable(m_server.errorString()));
    // Kept because the server reports port 0 once closed, while address() must still name the
    // refused port after refuse().
    m_port = m_server.serverPort();
}

QByteArray ScriptedPeer::address() const
{
    return "127.0.0.1:" + QByteArray::number(port());
}

void ScriptedPeer::addRoute(const QByteArray &key, const PeerScript &script)
{
    // The first match wins in scriptFor(), so an earlier route hides a later one with the same
    // key.
    m_routes.append({ key, script });
}

QByteArrayList ScriptedPeer::targets() const
{
    QByteArrayList result;
    for (const QByteArray &target : m_wire)
        if (!target.isEmpty())
            result << target;
    return result;
}

void ScriptedPeer::clear()
{
    // Must come before the lists are emptied. After three connections it becomes 3: old index 2
    // maps to -1 and is ignored, and the next connection gets index 3, position 0.
    m_forgotten += int(m_received.size());
    m_received.clear();
    m_wire.clear();
    m_started.clear();
    m_closed = 0;
}

// Counts from the last clear(); -1 when the marker cannot be bound or is not accepted within 10
// seconds.
int ScriptedPeer::connectionsBeforeMarker()
{
    // Bound before it connects, so the peer knows it by its port on arrival.
    QTcpSocket marker;
    if (!marker.bind(QHostAddress::LocalHost, 0))
        return -1;
    m_markerPort = marker.localPort();
    m_beforeMarker = -1;
    QTimer::singleShot(0, this, [&] { marker.connectToHost(QHostAddress::LocalHost, port()); });
    const bool seen = QTest::qWaitFor([this] { return m_beforeMarker >= 0; }, 10000);
    m_markerPort = 0;
    return seen ? m_beforeMarker : -1;
}

void ScriptedPeer::onNewConnection()
{
    // One signal may stand for several waiting connections.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (m_markerPort != 0 && socket->peerPort() == m_markerPort) {
            m_beforeMarker = connectionCount(); // and the marker is not recorded
            continue;
        }
        const int index = m_forgotten + int(m_received.size());
        m_received.append(QByteArray());
        m_wire.append(QByteArray());
        m_started.append(false);
        connect(socket, &QTcpSocket::readyRead, this,
            [this, socket, index] { onReadyRead(socket, index); });
        connect(socket, &QTcpSocket::disconnected, this, [this, index] {
            if (recorded(index) >= 0)
                ++m_closed;
        });
        if (onConnection)
            onConnection();
        // No request is known yet, so only the default script can answer on connect. Marking it
        // started keeps a later request from being answered again; its bytes are recorded, but its
        // target stays empty.
        if (m_default.answerBeforeRequest) {
            m_started[recorded(index)] = true;
            play(socket, m_default, 0);
        }
    }
}

void ScriptedPeer::onReadyRead(QTcpSocket *socket, int index)
{
    const QByteArray bytes = socket->readAll();
    const qsizetype at = recorded(index);
    if (at < 0)
        return; // a connection from before the last clear
    m_received[at] += bytes;
    const QByteArray &request = m_received[at];
    // A request may arrive in fragments, so nothing happens before the blank line. Later bytes are
    // only recorded: a connection gets one answer.
    if (m_started[at] || !request.contains("\r\n\r\n"))
        return;
    m_started[at] = true;
    const QByteArray firstLine = request.left(request.indexOf("\r\n"));
    const qsizetype space = firstLine.indexOf(' ');
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes 2 characters from position 4:
    // "/a".
    const QByteArray target = firstLine.mid(space + 1, firstLine.lastIndexOf(' ') - space - 1);
    m_wire[at] = target;
    // Chosen before beforeAnswer runs, so routes or answers changed there count only for later
    // requests.
    const PeerScript script = scriptFor(firstLine, target);
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(0, this, [this, guard, script, target] {
        if (beforeAnswer)
            beforeAnswer(target);
        // The client may have gone before this turn or while beforeAnswer ran.
        if (guard)
            play(guard, script, 0);
    });
}

PeerScript ScriptedPeer::scriptFor(const QByteArray &firstLine, const QByteArray &target) const
{
    for (const auto &route : m_routes)
        if (firstLine.contains(route.first))
            return route.second;
    const Answer *best = nullptr;
    // Starting at -1 lets an empty key match every target as the last resort. With "/a" and "/ab",
    // target "/abc" gets "/ab" in whatever order the hash yields them.
    qsizetype length = -1;
    for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
        if (target.startsWith(it.key()) && it.key().size() > length) {
            length = it.key().size();
            best = &it.value();
        }
    }
    return best ? scriptOf(*best) : m_default;
}

void ScriptedPeer::play(QTcpSocket *socket, const PeerScript &script, int piece)
{
    if (piece == script.pieces.size()) {
        if (script.closeAtEnd)
            socket->disconnectFromHost();
        return;
    }
    QPointer<QTcpSocket> guard(socket);
    // Each delay starts when the piece before is written: delays of 100 and 200 send at about 100
    // and 300 ms. The captured copy of the script keeps a running answer unaffected by later
    // changes.
    QTimer::singleShot(script.pieces[piece].delayMs, this, [this, guard, script, piece] {
        if (!guard || guard->state() != QAbstractSocket::ConnectedState)
            return;
        guard->write(script.pieces[piece].bytes);
        // Pushes the piece out now, so that pieces leave separately at their times.
        guard->flush();
        play(guard, script, piece + 1);
    });
}

} // namespace lumora::test
