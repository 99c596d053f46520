/*
 * Carries one client connection from its first byte to its close. Incoming bytes go through a
 * RequestReader until the head is complete or refused, and a signal then passes the result to the
 * owner, which calls one of the sending methods or reset(). m_answering marks that handover: once
 * it is set, no further request or failure is reported. Timers bound the wait for a head, the
 * total life and a peer that stops reading, and the object deletes itself when the socket ends.
 */
#include "connection.h"

#include <QTcpSocket>

#include <algorithm>

#include <sys/socket.h>

namespace lumora::demo {

namespace {
// A head must arrive within this time (the program sends its few hundred
// bytes at once); an answer is given up after the longer one, and sooner
// when the peer has taken none of it for kStallTimeout, so a peer that
// never reads cannot keep the connection. The site's own pauses (the
// stalling and dripping faults) are no stall of the peer.
constexpr int kHeadTimeout = 10 * 1000;
constexpr int kStallTimeout = 30 * 1000;
constexpr int kLifetime = 10 * 60 * 1000;
} // namespace

Connection::Connection(QTcpSocket *socket, bool control, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_control(control)
{
    m_socket->setParent(this);
    // Turns off the socket's gathering of small writes, so the pieces of a trickled answer are not
    // held back and merged.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket, &QTcpSocket::readyRead, this, &Connection::readMore);
    connect(m_socket, &QTcpSocket::disconnected, this, &Connection::peerLeft);
    // A remote close is left to disconnected, which follows it; other errors end the connection
    // here.
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            peerLeft();
    });
    // One timer with two uses: kHeadTimeout until the head is settled, then readMore() restarts it
    // with kLifetime.
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (!m_answering && !m_reader.received().isEmpty())
            Q_EMIT requestFailed(this, m_reader.received(), "incomplete");
        // Set before abort(), which can emit disconnected at once; peerLeft() would otherwise
        // report the same head again.
        m_answering = true;
        m_socket->abort();
        deleteLater();
    });
    m_deadline.start(kHeadTimeout);
    m_age.start();
    m_stalled.setSingleShot(true);
    connect(&m_stalled, &QTimer::timeout, this, [this] {
        // Nothing waiting means the pause is the site's own, as in sendAndStall(), so the
        // connection stays.
        if (!peerBehind())
            return;
        m_answering = true;
        m_pieceTimer.stop();
        m_socket->abort();
        deleteLater();
    });
    // Every piece the peer takes starts the wait again.
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (peerBehind())
            m_stalled.start(kStallTimeout);
    });
    connect(&m_pieceTimer, &QTimer::timeout, this, [this] {
        m_socket->write(m_pending.left(m_pieceSize));
        m_pending.remove(0, m_pieceSize);
        if (m_pending.isEmpty()) {
            m_pieceTimer.stop();
            // Closes only after the bytes still buffered have been written.
            m_socket->disconnectFromHost();
        }
    });
    // Data that came with the connection.
    QMetaObject::invokeMethod(this, &Connection::readMore, Qt::QueuedConnection);
}

bool Connection::peerBehind() const
{
    // Counts only what the socket object still buffers; bytes handed to the system already count
    // as taken.
    return m_socket->bytesToWrite() > 0;
}

void Connection::readMore()
{
    const QByteArray bytes = m_socket->readAll();
    if (m_answering || bytes.isEmpty())
        return; // anything after the head is read and dropped
    switch (m_reader.feed(bytes)) {
    case RequestReader::State::Reading:
        return;
    case RequestReader::State::Complete:
        // Must precede the signal: the slot may answer or reset within the emit, and peerLeft()
        // must then see a settled head.
        m_answering = true;
        m_deadline.start(kLifetime);
        Q_EMIT requestRead(this, m_reader.request());
        return;
    case RequestReader::State::TooLong:
        m_answering = true;
        m_deadline.start(kLifetime);
        Q_EMIT requestFailed(this, m_reader.received(), "too long");
        return;
    case RequestReader::State::Malformed:
        m_answering = true;
        m_deadline.start(kLifetime);
        Q_EMIT requestFailed(this, m_reader.received(), "malformed");
        return;
    }
}

// Can run twice, for an error and then for disconnected; m_answering keeps the report to one, and
// a repeated deleteLater() does no harm.
void Connection::peerLeft()
{
    if (!m_answering && !m_reader.received().isEmpty()) {
        m_answering = true;
        Q_EMIT requestFailed(this, m_reader.received(), "incomplete");
    }
    m_answering = true;
    m_pieceTimer.stop();
    m_deadline.stop();
    m_stalled.stop();
    deleteLater();
}

void Connection::sendAndClose(const QByteArray &bytes)
{
    m_socket->write(bytes);
    m_stalled.start(kStallTimeout);
    m_socket->disconnectFromHost();
}

// Without a disconnect here, the connection lasts until the peer leaves or kLifetime runs out.
void Connection::sendAndStall(const QByteArray &bytes)
{
    m_socket->write(bytes);
    m_stalled.start(kStallTimeout);
    m_socket->flush();
}

void Connection::trickle(const QByteArray &bytes, int pieces, int interval)
{
    m_pending = bytes;
    // Rounds up, so no more than `pieces` parts result: 1005 bytes in 10 parts give nine of 101
    // and a last one of 96. `pieces` must not be 0.
    m_pieceSize = std::max<qsizetype>(1, (bytes.size() + pieces - 1) / pieces);
    m_socket->write(m_pending.left(m_pieceSize));
    m_pending.remove(0, m_pieceSize);
    m_stalled.start(kStallTimeout);
    m_socket->flush();
    if (m_pending.isEmpty()) {
        m_socket->disconnectFromHost();
        return;
    }
    m_pieceTimer.start(interval);
}

void Connection::sendPadded(const QByteArray &bytes, qint64 padding, const QByteArray &pattern)
{
    constexpr qsizetype kChunk = 256 * 1024;
    // One repetition more than fits, then cut: a 14-byte pattern is repeated 18725 times to 262150
    // bytes and trimmed to 262144.
    m_padding = pattern.repeated(kChunk / pattern.size() + 1).left(kChunk);
    m_paddingLeft = padding;
    connect(m_socket, &QTcpSocket::bytesWritten, this, &Connection::padMore);
    m_socket->write(bytes);
    m_stalled.start(kStallTimeout);
    padMore();
}

void Connection::padMore()
{
    constexpr qint64 kWaiting = 1024 * 1024;
    if (m_paddingLeft <= 0)
        return;
    // Fills the buffer up to the limit and returns; the next bytesWritten calls this again, so a
    // large padding never sits in memory whole.
    while (m_paddingLeft > 0 && m_socket->bytesToWrite() < kWaiting) {
        const qint64 n = std::min<qint64>(m_paddingLeft, m_padding.size());
        m_socket->write(m_padding.constData(), n);
        m_paddingLeft -= n;
    }
    if (m_paddingLeft <= 0)
        m_socket->disconnectFromHost();
}

void Connection::reset()
{
    const qintptr fd = m_socket->socketDescriptor();
    if (fd >= 0) {
        // Lingering switched on with zero seconds makes the close drop unsent data; it has to be
        // set before abort() closes the descriptor.
        const linger hard { 1, 0 }; // close with RST instead of FIN
        ::setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    m_socket->abort();
    deleteLater();
}

} // namespace lumora::demo
