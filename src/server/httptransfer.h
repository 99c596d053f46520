#pragma once

// One operation of the HTTP client on a connection of its own: it connects,
// sends its request, reads the whole answer and closes. The answer is whole
// once its Content-Length has arrived (a proxy keeps the line open after
// it), or, without one, once the peer closes. The caller waits in a
// nested event loop, so window events keep running meanwhile; another
// transfer started from such an event has its own socket and loop and leaves
// this one alone.
//
// A host name is looked up here, as the socket would look it up, and the
// addresses are tried in turn, as the socket would try them. Right before
// each connection opens, the socket listening where it arrives is checked
// (siteowner.h): an address on loopback held by another account is passed
// over like one that refuses, and it is told on standard error. Such a
// listener never sees a connection of ours, let alone a request. Once the
// connection has opened, and before its first byte, the socket that
// accepted it is checked the same way: a listener that took the port in
// between gets the connection but not a byte of it.

#include "server/httpanswer.h"

#include <QByteArray>
#include <QEventLoop>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <optional>

namespace lumora {

// The causes a transfer names when it fails.
namespace httpfailure {
inline const QString timedOut = QStringLiteral("Connection Timed out");
inline const QString refused = QStringLiteral("Connection refused");
inline const QString hostNotFound = QStringLiteral("Host not found");
inline const QString closedEarly = QStringLiteral("Connection closed before the answer's header");
inline const QString closedShort = QStringLiteral("Connection closed before the answer's end");
inline const QString closing = QStringLiteral("Transfer aborted: the program is closing");
} // namespace httpfailure

// For tests: a step run between the look-up of the listener and the
// connection (given the port), as when the port changes hands in between.
void setStepBetweenLookupAndConnectionForTesting(std::function<void(int port)> step);

class HttpTransfer
{
public:
    // Called once the header lines are read, then with every piece of the
    // body. Either may throw Failure, which fails the transfer.
    using HeaderHandler = std::function<void()>;
    using BodyHandler = std::function<void(const QByteArray &)>;

    // An empty request only opens the connection (the connection test).
    // timeOutMs bounds each pause, limitMs the whole transfer.
    HttpTransfer(
        const QByteArray &host, int port, const QByteArray &request, int timeOutMs, int limitMs);
    HttpTransfer(const HttpTransfer &) = delete;
    HttpTransfer &operator=(const HttpTransfer &) = delete;

    void setHeaderHandler(HeaderHandler handler) { m_onHeader = std::move(handler); }
    void setBodyHandler(BodyHandler handler) { m_onBody = std::move(handler); }
    // The body ends after this many bytes: the rest is not read, the
    // connection is closed and the transfer has succeeded with what it has.
    void setBodyLimit(qint64 bytes) { m_bodyLimit = bytes; }

    // Waits until the transfer is done; throws Failure when it failed.
    void run();
    // Ends a waiting transfer at once with a failure.
    void abort(const QString &message) { fail(message); }

    const QByteArray &header() const { return m_reader.header(); }

private:
    void restartTimer();
    void onLookedUp(const QList<QHostAddress> &addresses, const QString &error);
    void connectNext();
    void onConnected();
    void onReadyRead();
    void onPeerClosed();
    void onError(QAbstractSocket::SocketError error);
    void deliver(const QByteArray &piece);
    void fail(const QString &message);
    void finish();

    QByteArray m_host;
    int m_port;
    QByteArray m_request;
    int m_timeOut;
    int m_limit;
    HeaderHandler m_onHeader;
    BodyHandler m_onBody;

    QTcpSocket m_socket;
    QTimer m_timer;
    QTimer m_limitTimer;
    QEventLoop m_loop;
    HttpAnswerReader m_reader;
    qint64 m_bodyLimit = -1;
    qint64 m_bodyDelivered = 0;
    QList<QHostAddress> m_addresses; // still to try
    int m_lookupId = -1;
    bool m_connected = false;
    std::optional<QString> m_passedOver; // why the last address was not tried
    bool m_done = false;
    std::optional<QString> m_failure;
};

} // namespace lumora
