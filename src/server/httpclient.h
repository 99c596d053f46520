#pragma once

// The program's one HTTP client: a small HTTP/1.0 client on QTcpSocket with
// the settings, the connection test and the two transfers every part of the
// program reaches the weather site through.
//
// The calls block their caller but keep the window's events running while
// they wait (a nested event loop, no busy waiting). Every operation opens a
// connection of its own, so a call made from a handler that runs nested
// inside a waiting transfer is served beside it and never disturbs it.
//
// TimeOut bounds each step separately: the name lookup, the connection,
// sending the request and the wait for the next piece of the answer. A
// stalled answer fails. On top of that every operation ends within
// kTransferLimit in all, so a server that drips a byte just inside the
// pause limit cannot hold a refresh (and its gate) for ever.
//
// The status code is not looked at: a 404 page or a redirection is the
// answer like any other, and redirections are not followed.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace lumora {

class HttpTransfer;

class HttpClient : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTestTimeOut = 5000;
    static constexpr int kTransferTimeOut = 20000;
    // The whole of one operation, from the name lookup to the answer's end.
    static constexpr int kTransferLimit = 120000;
    // Texts are a few bytes and maps a few hundred kilobytes; the bounds
    // keep a peer that pads its answers from filling memory or disk. A text
    // is its first 4 KiB (the rest is not read); a file answer longer than
    // 8 MiB fails once 8 MiB are written.
    static constexpr qint64 kMaxTextAnswer = 4 * 1024;
    static constexpr qint64 kMaxFileAnswer = 8 * 1024 * 1024;

    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    void setReferer(const QByteArray &url) { m_referer = url; }
    QByteArray referer() const { return m_referer; }
    // An empty host means a direct connection.
    void setProxy(const QByteArray &host, int port);
    QByteArray proxy() const { return m_proxy; }
    int proxyPort() const { return m_proxyPort; }
    int timeOut() const { return m_timeOut; }
    void setTimeOut(int ms) { m_timeOut = ms; }
    // kTransferLimit, or less for tests: LUMORA_TRANSFER_LIMIT_MS in the
    // environment or setTransferLimit can shorten it, never lengthen it.
    int transferLimit() const { return m_transferLimit; }
    void setTransferLimit(int ms);
    // Host and port of the last operation (the test's address, or the URL's).
    QByteArray host() const { return m_host; }
    int port() const { return m_port; }
    // False only while a FetchText waits for its answer.
    bool inputFileMode() const { return m_textTransfers == 0; }
    // The status line and header lines of the last complete answer.
    QByteArray header() const { return m_header; }

    // Opens a connection to host:port, or to the proxy when one is set, and
    // closes it again without sending anything. TimeOut is 5000 ms for the
    // test and 20000 ms after it succeeded.
    bool TestConnection(const QByteArray &host, int port = 80);
    // Writes the answer's body into the file at path. The body goes into a
    // new file beside it, which replaces the file at path once the answer
    // has ended, or failed after its header lines: a failure before them
    // leaves the previous file untouched. Whatever stands at path (a link,
    // a named pipe) is replaced, never followed. Throws Failure.
    void FetchToFile(const QByteArray &url, const QString &path);
    // The answer's body, every byte as it came, up to kMaxTextAnswer bytes.
    // Throws Failure.
    QByteArray FetchText(const QByteArray &url);

    // For closing: every waiting operation fails at once, and every later
    // call fails (or, for the test, answers false) without connecting.
    void abortAll();
    bool isClosing() const { return m_closing; }
    // True while an operation waits (several when they are nested).
    bool isBusy() const { return !m_active.isEmpty(); }

private:
    using HeaderHandler = std::function<void()>;
    using BodyHandler = std::function<void(const QByteArray &)>;

    // bodyLimit: the body ends after so many bytes (-1: no limit).
    void get(const QByteArray &url, const HeaderHandler &onHeader, const BodyHandler &onBody,
        qint64 bodyLimit = -1);
    void run(HttpTransfer &transfer);

    QByteArray m_referer;
    QByteArray m_proxy;
    int m_proxyPort = 0;
    int m_timeOut = kTestTimeOut;
    int m_transferLimit = kTransferLimit;
    QByteArray m_host;
    int m_port = 80;
    QByteArray m_header;
    int m_textTransfers = 0;
    bool m_closing = false;
    QList<HttpTransfer *> m_active;
};

} // namespace lumora
