#include "server/httpclient.h"

#include "server/httptransfer.h"
#include "server/httpurl.h"
#include "base/failure.h"

#include <QFile>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>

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
    HttpTransfer transfer(
        viaProxy ? m_proxy : host, viaProxy ? m_proxyPort : port, {}, m_timeOut, m_transferLimit);
    try {
        run(transfer);
    } catch (const Failure &) {
        return false;
    }
    m_timeOut = kTransferTimeOut;
    return true;
}

void HttpClient::FetchToFile(const QByteArray &url, const QString &path)
{
    QFile file(path);
    qint64 written = 0;
    get(
        url,
        [&] {
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw Failure(
                    QStringLiteral("Cannot create file %1: %2").arg(path, file.errorString()));
        },
        [&](const QByteArray &piece) {
            written += piece.size();
            if (written > kMaxFileAnswer)
                throw Failure(QStringLiteral("Answer too large"));
            if (file.write(piece) != piece.size())
                throw Failure(
                    QStringLiteral("Cannot write file %1: %2").arg(path, file.errorString()));
        });
    if (!file.flush())
        throw Failure(QStringLiteral("Cannot write file %1: %2").arg(path, file.errorString()));
}

QByteArray HttpClient::FetchText(const QByteArray &url)
{
    // Text mode lasts exactly as long as this request, failures included.
    QPointer<HttpClient> self(this);
    ++m_textTransfers;
    const auto backToFileMode = qScopeGuard([&] {
        if (self)
            --m_textTransfers;
    });

    QByteArray body;
    get(url, {}, [&](const QByteArray &piece) {
        if (body.size() + piece.size() > kMaxTextAnswer)
            throw Failure(QStringLiteral("Answer too large"));
        body += piece;
    });
    return body;
}

void HttpClient::get(
    const QByteArray &url, const HeaderHandler &onHeader, const BodyHandler &onBody)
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
    run(transfer);
    m_header = transfer.header();
}

void HttpClient::run(HttpTransfer &transfer)
{
    // A handler running inside the wait may destroy the client (the window
    // closes); its destructor aborts the transfer, and we must not touch it.
    QPointer<HttpClient> self(this);
    m_active.append(&transfer);
    const auto leave = qScopeGuard([&] {
        if (self)
            m_active.removeOne(&transfer);
    });
    transfer.run();
    if (!self)
        throw Failure(httpfailure::closing);
}

void HttpClient::abortAll()
{
    m_closing = true;
    const QList<HttpTransfer *> active = m_active;
    for (HttpTransfer *transfer : active)
        transfer->abort(httpfailure::closing);
}

} // namespace lumora
