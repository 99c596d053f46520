#pragma once

#include "httprequest.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QTcpSocket;

// One client connection: reads a request head within its bounds, hands it
// to the server, and writes the answer the way the server asks for, the
// faulty ways included. The connection closes after one answer.
namespace lumora::demo {

class Connection : public QObject
{
    Q_OBJECT

public:
    Connection(QTcpSocket *socket, bool control, QObject *parent);

    bool isControl() const { return m_control; }
    // The request head has been read (or refused): the connection answers.
    bool hasHead() const { return m_answering; }
    // Answer bytes wait that the peer has not taken.
    bool peerBehind() const;
    // Milliseconds since the connection came.
    qint64 age() const { return m_age.elapsed(); }

    // Writes the bytes and closes once they are sent.
    void sendAndClose(const QByteArray &bytes);
    // Writes the bytes and then keeps silent with the connection open.
    void sendAndStall(const QByteArray &bytes);
    // Writes the bytes in `pieces` parts, `interval` ms apart, then closes.
    void trickle(const QByteArray &bytes, int pieces, int interval);
    // Writes the bytes, then `padding` bytes of `pattern` over and over as
    // the peer reads them (never more than a megabyte waiting), then closes.
    void sendPadded(const QByteArray &bytes, qint64 padding, const QByteArray &pattern);
    // Drops the connection with a TCP reset and no answer.
    void reset();

Q_SIGNALS:
    void requestRead(
        lumora::demo::Connection *connection, const lumora::demo::HttpRequest &request);
    // A head that did not complete: too long, malformed, or the peer left.
    void requestFailed(
        lumora::demo::Connection *connection, const QByteArray &received, const char *why);

private:
    void readMore();
    void peerLeft();
    void padMore();

    QTcpSocket *m_socket;
    bool m_control;
    bool m_answering = false;
    RequestReader m_reader;
    QTimer m_deadline;
    QTimer m_stalled; // the peer has taken nothing of the answer for a while
    QElapsedTimer m_age;
    QTimer m_pieceTimer;
    QByteArray m_pending;
    qsizetype m_pieceSize = 0;
    QByteArray m_padding;
    qint64 m_paddingLeft = 0;
};

} // namespace lumora::demo
