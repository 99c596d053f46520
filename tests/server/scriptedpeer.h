#pragma once

// A local HTTP peer that the tests script: it records what each connection
// sent and answers with pieces at chosen delays, then closes or stalls.

#include "base/failure.h"
#include "server/httpclient.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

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
    Q_OBJECT

public:
    explicit ScriptedPeer(QObject *parent = nullptr);

    quint16 port() const { return m_server.serverPort(); }
    QByteArray address() const;
    // Requests whose first line contains key get script; others the default.
    void setDefaultScript(const PeerScript &script) { m_default = script; }
    void addRoute(const QByteArray &key, const PeerScript &script);

    int connectionCount() const { return m_received.size(); }
    int closedCount() const { return m_closed; }
    // Every byte each connection sent, in the order they connected.
    const QList<QByteArray> &received() const { return m_received; }

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket, int index);
    void play(QTcpSocket *socket, const PeerScript &script, int piece);

    QTcpServer m_server;
    PeerScript m_default;
    QList<QPair<QByteArray, PeerScript>> m_routes;
    QList<QByteArray> m_received;
    QList<bool> m_started;
    int m_closed = 0;
};

inline const QString kNoFailure = QStringLiteral("<no failure>");

// The message of the failure a call threw, or kNoFailure; a test compares one
// value and goes on instead of ending at an unexpected exception.
template<typename Call> QString failureOf(Call call)
{
    try {
        call();
    } catch (const Failure &failure) {
        return failure.message();
    }
    return kNoFailure;
}

// The text FetchText returned, or "<failure: message>".
QByteArray textOf(HttpClient &client, const QByteArray &url);

} // namespace lumora::test

Q_DECLARE_METATYPE(lumora::test::PeerScript)
