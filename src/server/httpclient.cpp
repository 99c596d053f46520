/*
 * Runs the connection test and the GET requests, each as a local HttpTransfer that blocks its
 * caller. FetchToFile and FetchText hand get their own body handlers; get builds the request,
 * picks proxy or target and leaves the waiting to run. run lists the transfer in m_active, where
 * abortAll, called from a nested event, can reach it.
 */
#include "server/httpclient.h"

#include "base/durablefile.h"
#include "base/failure.h"
#include "server/httptransfer.h"
#include "server/httpurl.h"

#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumora {

HttpClient::HttpClient(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("NMHTTP1"));
    // Tests of the real program shorten the bound to see it hold in seconds.
    bool ok = false;
    const int limit = qEnvironmentVariableIntValue("LUMORA_TRANSFER_LIMIT_MS", &ok);
    if (ok)
        setTransferLimit(limit);
}

void HttpClient::setTransferLimit(int ms)
{
    m_transferLimit = std::clamp(ms, 1, kTransferLimit);
}

HttpClient::~HttpClient()
{
    abortAll();
}

void HttpClient::setProxy(const QByteArray &host, int port)
{
    m_proxy = host;
    m_proxyPort = port;
}

bool HttpClient::TestConnection(const QByteArray &host, int port)
{
    m_host = host;
    m_port = port;
    m_timeOut = kTestTimeOut;
    if (m_closing)
        return false;

    const bool viaProxy = !m_proxy.isEmpty();
    // With an empty request the transfer finishes as soon as it is connected.
    HttpTransfer transfer(
        viaProxy ? m_proxy : host, viaProxy ? m_proxyPort : port, {}, m_timeOut, m_transferLimit);
    try {
        run(transfer);
    } catch (const Failure &) {
        return false;
    }
    // run throws if the client was destroyed meanwhile, so members may be touched here. A failed
    // test leaves the 5000 ms in place.
    m_timeOut = kTransferTimeOut;
    return true;
}

void HttpClient::FetchToFile(const QByteArray &url, const QString &path)
{
    FileInPlace file;
    qint64 written = 0;
    const auto cannot = [&](const char *what) {
        return Failure(
            QStringLiteral("Cannot %1 file %2: %3")
                .arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno))));
    };
    try {
        get(
            url,
            [&] {
                // Runs once the header is complete. The transfer catches a Failure thrown in a
                // handler, ends, and throws it again from its own run.
                if (!file.open(path))
                    throw cannot("create");
            },
            [&](const QByteArray &piece) {
                // With 8 bytes of room left, a piece of 20 has its first 8 written before the
                // failure.
                const qint64 room = kMaxFileAnswer - written;
                const QByteArrayView kept
                    = QByteArrayView(piece).first(std::min(room, qint64(piece.size())));
                if (!file.write(kept))
                    throw cannot("write");
                written += kept.size();
                if (kept.size() < piece.size())
                    throw Failure(QStringLiteral("Answer too large"));
            });
    } catch (const Failure &) {
        // What arrived after the header lines replaces the file all the same.
        if (file.isOpen())
            file.putInPlace();
        throw;
    }
    if (!file.putInPlace())
        throw cannot("write");
}

QByteArray HttpClient::FetchText(const QByteArray &url)
{
    // Text mode lasts exactly as long as this request, failures included.
    QPointer<HttpClient> self(this);
    // A count, not a flag: a FetchText nested in another must not end text mode for the outer one.
    ++m_textTransfers;
    const auto backToFileMode = qScopeGuard([&] {
        if (self)
            --m_textTransfers;
    });

    QByteArray body;
    get(
        url, {}, [&](const QByteArray &piece) { body += piece; }, kMaxTextAnswer);
    return body;
}

void HttpClient::get(const QByteArray &url, const HeaderHandler &onHeader,
    const BodyHandler &onBody, qint64 bodyLimit)
{
    if (m_closing)
        throw Failure(httpfailure::closing);
    const HttpTarget target = parseHttpUrl(url);
    const bool viaProxy = !m_proxy.isEmpty();
    const QByteArray request = buildGetRequest(url, target, m_referer, viaProxy);
    m_host = target.host;
    m_port = target.port;

    HttpTransfer transfer(viaProxy ? m_proxy : target.host, viaProxy ? m_proxyPort : target.port,
        request, m_timeOut, m_transferLimit);
    transfer.setHeaderHandler(onHeader);
    transfer.setBodyHandler(onBody);
    transfer.setBodyLimit(bodyLimit);
    run(transfer);
    // Not reached after a failure, which leaves the previous header in place.
    m_header = transfer.header();
}

void HttpClient::run(HttpTransfer &transfer)
{
    // A handler running inside the wait may destroy the client (the window
    // closes); its destructor aborts the transfer, and we must not touch it.
    QPointer<HttpClient> self(this);
    // The list points at the caller's local object, so the guard must remove it on every way out,
    // exceptions included.
    m_active.append(&transfer);
    const auto leave = qScopeGuard([&] {
        if (self)
            m_active.removeOne(&transfer);
    });
    transfer.run();
    // Callers write members after this returns, so a destroyed client has to leave by exception
    // even when the transfer itself succeeded.
    if (!self)
        throw Failure(httpfailure::closing);
}

void HttpClient::abortAll()
{
    m_closing = true;
    // A copy, so that a change to m_active during the loop cannot disturb it.
    const QList<HttpTransfer *> active = m_active;
    for (HttpTransfer *transfer : active)
        transfer->abort(httpfailure::closing);
}

} // namespace lumora
