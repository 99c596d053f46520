#include "server/httptransfer.h"

#include "base/failure.h"
#include "server/siteowner.h"

#include <QHostInfo>
#include <QNetworkProxy>
#include <QSignalBlocker>

#include <cstdio>
#include <utility>

#include <unistd.h>

namespace lumora {

namespace {

// Bounds what one read hands over, so a flood arrives in pieces we can judge.
constexpr qint64 kReadBufferSize = 256 * 1024;

std::function<void(int port)> g_betweenLookupAndConnection;

} // namespace

void setStepBetweenLookupAndConnectionForTesting(std::function<void(int port)> step)
{
    g_betweenLookupAndConnection = std::move(step);
}

HttpTransfer::HttpTransfer(
    const QByteArray &host, int port, const QByteArray &request, int timeOutMs, int limitMs)
    : m_host(host)
    , m_port(port)
    , m_request(request)
    , m_timeOut(timeOutMs)
    , m_limit(limitMs)
{
    m_timer.setSingleShot(true);
    m_limitTimer.setSingleShot(true);
    // The whole transfer ends at its bound, not up to 5 % before it as a
    // coarse timer may fire.
    m_limitTimer.setTimerType(Qt::PreciseTimer);
    // Our own proxy setting decides where we connect; never Qt's.
    m_socket.setProxy(QNetworkProxy::NoProxy);
    m_socket.setReadBufferSize(kReadBufferSize);

    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { fail(httpfailure::timedOut); });
    QObject::connect(
        &m_limitTimer, &QTimer::timeout, &m_limitTimer, [this] { fail(httpfailure::timedOut); });
    QObject::connect(&m_socket, &QAbstractSocket::stateChanged, &m_socket,
        [this](QAbstractSocket::SocketState state) {
            // The lookup is over: the connection gets a full TimeOut of its own.
            if (state == QAbstractSocket::ConnectingState)
                restartTimer();
        });
    QObject::connect(&m_socket, &QAbstractSocket::connected, &m_socket, [this] { onConnected(); });
    QObject::connect(
        &m_socket, &QAbstractSocket::bytesWritten, &m_socket, [this](qint64) { restartTimer(); });
    QObject::connect(&m_socket, &QAbstractSocket::readyRead, &m_socket, [this] { onReadyRead(); });
    QObject::connect(
        &m_socket, &QAbstractSocket::disconnected, &m_socket, [this] { onPeerClosed(); });
    QObject::connect(&m_socket, &QAbstractSocket::errorOccurred, &m_socket,
        [this](QAbstractSocket::SocketError error) { onError(error); });
}

void HttpTransfer::run()
{
    m_timer.start(m_timeOut);
    m_limitTimer.start(m_limit);
    const QString host = QString::fromLatin1(m_host);
    QHostAddress address;
    // What the socket reads as a numeric address it connects to without a
    // lookup.
    if (address.setAddress(host)) {
        onLookedUp({ address }, {});
    } else {
        m_lookupId = QHostInfo::lookupHost(host, &m_socket, [this](const QHostInfo &info) {
            m_lookupId = -1;
            onLookedUp(info.addresses(),
                info.error() == QHostInfo::NoError ? QString() : info.errorString());
        });
    }
    // The transfer may already have failed (an address held by another
    // account, or the socket inside connectToHost).
    if (!m_done)
        m_loop.exec();
    if (m_failure)
        throw Failure(*m_failure);
}

void HttpTransfer::onLookedUp(const QList<QHostAddress> &addresses, const QString &error)
{
    if (m_done)
        return;
    if (!error.isEmpty() || addresses.isEmpty()) {
        fail(httpfailure::hostNotFound);
        return;
    }
    m_addresses = addresses;
    connectNext();
}

void HttpTransfer::connectNext()
{
    while (!m_done) {
        if (m_addresses.isEmpty()) {
            fail(m_passedOver.value_or(httpfailure::refused));
            return;
        }
        // A port no socket can have is not reduced to one it can: 73306 is
        // no other name for 7770.
        if (m_port < 0 || m_port > 65535) {
            fail(httpfailure::refused);
            return;
        }
        const QHostAddress address = m_addresses.takeFirst();
        // Checked now, right before the connection opens: whoever held the
        // port a moment ago may have left it to another.
        const QString problem = listenerProblem(address, m_port, ::getuid());
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "lumora: %s\n", qPrintable(problem));
            m_passedOver = problem;
            continue;
        }
        m_passedOver.reset();
        if (g_betweenLookupAndConnection)
            g_betweenLookupAndConnection(m_port);
        restartTimer();
        m_socket.connectToHost(address, quint16(m_port));
        return;
    }
}

void HttpTransfer::restartTimer()
{
    if (!m_done)
        m_timer.start(m_timeOut);
}

void HttpTransfer::onConnected()
{
    if (m_done)
        return;
    // The look-up before connecting saw who listened then; this is who
    // accepted the connection (siteowner.h). Nothing has been sent yet.
    const QString problem
        = acceptedConnectionProblem({ m_socket.localAddress(), m_socket.localPort() },
            { m_socket.peerAddress(), m_socket.peerPort() }, ::getuid());
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "lumora: %s\n", qPrintable(problem));
        m_passedOver = problem;
        {
            // Its close is no peer's close: no handler hears of it.
            const QSignalBlocker quiet(m_socket);
            m_socket.abort();
        }
        // The next address, once the socket has left this connection behind.
        QMetaObject::invokeMethod(
            &m_socket, [this] { connectNext(); }, Qt::QueuedConnection);
        return;
    }
    m_connected = true;
    if (m_request.isEmpty()) {
        finish();
        return;
    }
    restartTimer();
    if (m_socket.write(m_request) != m_request.size())
        fail(QStringLiteral("Socket error: ") + m_socket.errorString());
}

void HttpTransfer::onReadyRead()
{
    if (m_done)
        return;
    restartTimer();
    while (!m_done && m_socket.bytesAvailable() > 0)
        deliver(m_socket.read(kReadBufferSize));
}

void HttpTransfer::deliver(const QByteArray &piece)
{
    try {
        const bool hadHeader = m_reader.headerComplete();
        QByteArray body = m_reader.feed(piece);
        if (!hadHeader && m_reader.headerComplete() && m_onHeader)
            m_onHeader();
        const bool cut = m_bodyLimit >= 0 && m_bodyDelivered + body.size() >= m_bodyLimit;
        if (cut)
            body.truncate(m_bodyLimit - m_bodyDelivered);
        m_bodyDelivered += body.size();
        if (!body.isEmpty() && m_onBody)
            m_onBody(body);
        if (cut || m_reader.bodyComplete())
            finish();
    } catch (const Failure &failure) {
        fail(failure.message());
    }
}

void HttpTransfer::onPeerClosed()
{
    if (m_done)
        return;
    // Take what is still buffered: it may complete the answer.
    while (!m_done && m_socket.bytesAvailable() > 0)
        deliver(m_socket.read(kReadBufferSize));
    if (m_done)
        return;
    if (m_request.isEmpty() || !m_reader.headerComplete())
        fail(httpfailure::closedEarly);
    else if (m_reader.bodyLength())
        fail(httpfailure::closedShort); // a complete body has finished already
    else
        finish();
}

void HttpTransfer::onError(QAbstractSocket::SocketError error)
{
    if (m_done)
        return;
    // An address that cannot be reached: the next one, once the socket has
    // left this attempt behind.
    if (!m_connected && !m_addresses.isEmpty()) {
        QMetaObject::invokeMethod(
            &m_socket,
            [this] {
                m_socket.abort();
                connectNext();
            },
            Qt::QueuedConnection);
        return;
    }
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        onPeerClosed();
        break;
    case QAbstractSocket::HostNotFoundError:
        fail(httpfailure::hostNotFound);
        break;
    case QAbstractSocket::ConnectionRefusedError:
        fail(httpfailure::refused);
        break;
    case QAbstractSocket::SocketTimeoutError:
        fail(httpfailure::timedOut);
        break;
    default:
        fail(QStringLiteral("Socket error: ") + m_socket.errorString());
        break;
    }
}

void HttpTransfer::fail(const QString &message)
{
    if (m_done)
        return;
    m_done = true;
    m_failure = message;
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(std::exchange(m_lookupId, -1));
    m_timer.stop();
    m_limitTimer.stop();
    m_socket.abort();
    m_loop.quit();
}

void HttpTransfer::finish()
{
    if (m_done)
        return;
    m_done = true;
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(std::exchange(m_lookupId, -1));
    m_timer.stop();
    m_limitTimer.stop();
    m_socket.abort();
    m_loop.quit();
}

} // namespace lumora
