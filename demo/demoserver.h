#pragma once

#include "faults.h"
#include "requestlog.h"
#include "site.h"

#include <QObject>
#include <QTcpServer>
#include <QTimer>

// The site on the wire: the listening sockets, the fault modes, the request
// log, and the control paths "/_control" and "/_log". The control paths are
// served only on a control port of their own, which the site opens only when
// asked to (the tests' --control) and which keeps listening while the site
// refuses connections. On the site's port they are unknown resources, so a
// web page that makes a browser ask there steers nothing and reads nothing.
namespace lumora::demo {

class Connection;
struct HttpRequest;

class DemoServer : public QObject
{
    Q_OBJECT

public:
    DemoServer(Site &site, RequestLog &log, QObject *parent = nullptr);

    // controlPort: 0 for any free one, kNoControl for none.
    static constexpr int kNoControl = -1;
    bool listen(quint16 port, int controlPort, QString *error);
    // Serves on listening sockets handed over by the service manager (an
    // IPv4 one and optionally an IPv6 one) instead of binding a port.
    bool adopt(const QList<int> &sockets, int controlPort, QString *error);
    quint16 port() const { return m_port; }
    // 0 when the site has no control port.
    quint16 controlPort() const { return m_control.serverPort(); }

    // Applies one control setting ("fault", "delay", "time", "reset"), as
    // from the command line or "/_control"; path limits faults and delays.
    bool apply(
        const QByteArray &key, const QByteArray &value, const QByteArray &path, QString *error);
    QByteArray describe() const;

private:
    void accept(QTcpServer *server, bool control);
    void makeRoom();
    void serve(Connection *connection, const HttpRequest &request);
    void reject(Connection *connection, const QByteArray &received, const char *why);
    void answerControl(Connection *connection, const HttpRequest &request);
    void answerWithFault(
        Connection *connection, const HttpRequest &request, const FaultRule &fault);
    void setRefusing(bool refusing, int milliseconds);
    bool listenMain(QString *error);
    bool listenControl(int controlPort, QString *error);

    Site &m_site;
    RequestLog &m_log;
    FaultRules m_rules;
    QTcpServer m_main;
    QTcpServer m_main6; // ::1 on the same port, so "localhost" works either way
    QTcpServer m_control;
    quint16 m_port = 0;
    bool m_refusing = false;
    bool m_adopted = false; // the sockets are the service manager's: never closed
    QTimer m_refuseTimer;
    int m_connections = 0;
};

// Status line and header lines of an answer; its Content-Length is the
// body's size unless given.
QByteArray answerHead(const Answer &answer, qint64 contentLength = -1);

} // namespace lumora::demo
