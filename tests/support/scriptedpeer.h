#pragma once

// A local HTTP peer that the tests script. It answers each request by a
// script of pieces at chosen delays that ends by closing or stalling, or by
// a plain answer set for the longest matching path prefix, and it can drop a
// request (close without a status line, which fails the transfer). It
// records every connection in the order accepted: the bytes it sent and the
// target it asked for ("" for a connection that sent nothing, as the
// connection test does).

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

namespace lumora::test {

struct PeerPiece
{
    int delayMs = 0; // after the request (or the piece before)
    QByteArray bytes;
};

struct PeerScript
{
    QList<PeerPiece> pieces;
    bool closeAtEnd = true; // false: keep the connection open and silent
    bool answerBeforeRequest = false; // start answering on connect
};

// An answer in one piece with the given status line, header lines and body.
PeerScript answer(const QByteArray &statusLine, const QByteArray &body,
    const QByteArray &headerLines = "Content-Type: text/plain\r\n");

class ScriptedPeer : public QObject
{
public:
    // A whole answer with its length, or a dropped request.
    struct Answer
    {
        QByteArray body;
        QByteArray status = "200 OK";
        bool drop = false; // close without a status line: the transfer fails
    };

    // By path prefix; the longest prefix wins. Requests that match no route
    // and no prefix get the default script: the site's page for an unknown
    // address.
    QHash<QByteArray, Answer> answers;
    // Runs with each request's target before its answer starts, from a fresh
    // turn of the event loop rather than inside the socket's signal, so it
    // may start transfers of its own: a test acts in the middle of a refresh.
    std::function<void(const QByteArray &target)> beforeAnswer;
    // Runs as each connection is accepted.
    std::function<void()> onConnection;

    explicit ScriptedPeer(QObject *parent = nullptr);

    quint16 port() const { return m_port; }
    QByteArray address() const; // "127.0.0.1:<port>"
    QByteArray baseUrl() const { return "http://" + address(); }
    // Stops listening: connections to the port are refused from now on.
    void refuse() { m_server.close(); }

    // Requests whose first line contains key get script.
    void addRoute(const QByteArray &key, const PeerScript &script);
    void setDefaultScript(const PeerScript &script) { m_default = script; }

    // What the connections accepted since the start (or the last clear) did,
    // in the order they connected: every byte each sent, and the target of
    // its request or "".
    const QList<QByteArray> &received() const { return m_received; }
    const QByteArrayList &wire() const { return m_wire; }
    // The targets of the requests, leaving out connections that sent nothing.
    QByteArrayList targets() const;
    int connectionCount() const { return int(m_received.size()); }
    int closedCount() const { return m_closed; }
    // Forgets the connections so far, also when they close later.
    void clear();

    // Opens a connection of its own from a fresh turn of the event loop, so
    // after everything already posted, and waits until the peer accepts it;
    // returns how many connections the peer had accepted before it. A test
    // proves with it that nothing else connected in the meantime.
    int connectionsBeforeMarker();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket, int index);
    PeerScript scriptFor(const QByteArray &firstLine, const QByteArray &target) const;
    void play(QTcpSocket *socket, const PeerScript &script, int piece);
    qsizetype recorded(int index) const { return index - m_forgotten; }

    QTcpServer m_server;
    quint16 m_port = 0;
    PeerScript m_default;
    QList<QPair<QByteArray, PeerScript>> m_routes;
    QList<QByteArray> m_received;
    QByteArrayList m_wire;
    QList<bool> m_started;
    int m_forgotten = 0; // connections before the last clear
    int m_closed = 0;
    quint16 m_markerPort = 0;
    int m_beforeMarker = -1;
};

} // namespace lumora::test

Q_DECLARE_METATYPE(lumora::test::PeerScript)
