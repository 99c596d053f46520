#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace lumora::test {

// The demo weather site (bin/lumora-demo-site) started for a test on free
// ports, with its control port (--control) and its request log in a scratch
// folder; killed when the object goes. It also ends by itself when the test
// process dies.
//
//   DemoSite site;                                  // plain
//   DemoSite site({"--fault", "stall-body@/kep.php"}); // faulty from the start
//   site.control("fault=not-found&path=/atlag.php");   // or at run time
//
// Tests that use it should depend on the program:
//   add_dependencies(<test> lumora-demo-site)
class DemoSite
{
public:
    struct Request
    {
        QByteArray line; // the request line without its line end
        QList<QByteArray> headers;
        QByteArray target; // between the first and the last blank of the line
        QByteArray raw; // the whole head as it arrived
    };

    struct Answer
    {
        bool connected = false; // false: the connection was refused or failed
        int status = 0; // 0 when no status line arrived
        QByteArray head; // status line and header lines, without the empty line
        QByteArray body;
        bool closed = false; // the site ended the connection (else the wait timed out)
        QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
        QByteArray header(QByteArrayView name) const; // value of the first such header line
    };

    explicit DemoSite(QStringList extraArgs = {});
    ~DemoSite();
    DemoSite(const DemoSite &) = delete;
    DemoSite &operator=(const DemoSite &) = delete;

    bool isRunning() const;
    quint16 port() const { return m_port; }
    // The only port that serves /_control and /_log, also while the site
    // refuses connections.
    quint16 controlPort() const { return m_controlPort; }
    QByteArray baseUrl() const; // "http://127.0.0.1:<port>"
    QByteArray localhostUrl() const; // "http://localhost:<port>"
    QByteArray serverAddress() const; // "127.0.0.1:<port>"
    QString logPath() const;

    // Every request head the site read, in order (control paths excluded).
    QList<Request> requests() const;
    // How many of them asked for a target that begins with the prefix.
    int requestCount(const QByteArray &prefix) const;
    void clearLog();
    // GET /_control?<query> on the control port; true when it answered 200.
    bool control(const QByteArray &query);

    // GET <target> HTTP/1.0 on a fresh connection, read until the site closes.
    Answer get(const QByteArray &target) const;
    // Sends the bytes as they are and reads the answer until the site closes.
    Answer send(const QByteArray &raw) const { return exchange(m_port, raw); }
    static Answer exchange(quint16 port, const QByteArray &raw, int timeoutMs = 20000);
    static QList<Request> parseLog(const QByteArray &log);

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_controlPort = 0;
};

} // namespace lumora::test
