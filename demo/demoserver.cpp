/*
 * Runs the demo site's listening sockets and decides how each request is answered. A socket
 * accepted on the main or the control port becomes a Connection, whose signals lead to serve() or
 * reject(). Main requests are logged, matched against the fault and delay rules and answered
 * through answerWithFault(); control requests read or clear the log, or change the rules, clock,
 * version and refusal through apply(). Either listen() or adopt() opens the ports, and a refusal
 * set before listen() takes effect there.
 */
#include "demoserver.h"

#include "base/conversions.h"
#include "base/version.h"
#include "connection.h"
#include "httprequest.h"
#include "maprenderer.h"
#include "pages.h"

#include <QImage>
#include <QTcpSocket>

#include <netinet/in.h>
#include <sys/socket.h>

namespace lumora::demo {

namespace {

// Main and control connections share this limit.
constexpr int kMaxConnections = 256;
constexpr int kTricklePieces = 10;
const QByteArray kDefaultVersion = kVersionText;

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    }
    // Covers a status without a case above; a new status needs its own case to get a proper
    // phrase.
    return "Unknown";
}

// A megabyte of well-formed but useless header lines.
// Far larger than any map (840 x 612), flat grey so it travels small; made
// once.
const QByteArray &hugeJpeg()
{
    static const QByteArray bytes = [] {
        // 36 million pixels against the 514,080 of an 840 x 612 map, about 70 times as many.
        QImage image(6000, 6000, QImage::Format_Grayscale8);
        image.fill(128);
        return encodeJpeg(image);
    }();
    return bytes;
}

// Two links side by side, each filling its half of the window: to
// another site, and to a scheme no browser knows.
QByteArray foreignLinksPage(const QByteArray &elsewhere)
{
    // Shared by both links; each adds its own side and colour. The page is written in windows-1250
    // bytes, matching the charset its answer declares, and the address is escaped so that a quote
    // in it cannot end the href.
    const QByteArray style = "position:fixed;top:0;bottom:0;width:50%;display:block";
    return "<html><head><title>Archiv</title></head><body>"
           "<a id=\"elsewhere\" style=\""
        + style + ";left:0;background:#cde\" href=\""
        + QString::fromLatin1(elsewhere).toHtmlEscaped().toLatin1()
        + "\">M\xE1sik oldal</a>"
          "<a id=\"unknown\" style=\""
        + style
        + ";right:0;background:#edc\" "
          "href=\"lumora-nowhere:open\">Ismeretlen</a></body></html>";
}

QByteArray hugeHeaderLines()
{
    QByteArray lines;
    // With the name, separator and line end, each line comes to 9 + 2 + 2 + 16360 + 2 = 16375
    // bytes, so the 64 lines make 1,048,000. The two-digit numbers keep the names distinct and the
    // lines equally long.
    const QByteArray filler(16 * 1024 - 24, 'x');
    for (int i = 0; i < 64; ++i)
        lines
            += "X-Filler-" + QByteArray::number(i).rightJustified(2, '0') + ": " + filler + "\r\n";
    return lines;
}

} // namespace

// Leaves out the blank line that ends a head, so callers can append further header lines and must
// add the final "\r\n" themselves. A negative contentLength means the size of the body; a caller
// that sends more than the body passes the full length.
QByteArray answerHead(const Answer &answer, qint64 contentLength)
{
    return "HTTP/1.0 " + QByteArray::number(answer.status) + ' ' + reason(answer.status)
        + "\r\nServer: lumora-demo-site\r\nContent-Type: " + answer.contentType
        + "\r\nContent-Length: "
        + QByteArray::number(contentLength >= 0 ? contentLength : answer.body.size())
        + "\r\nCache-Control: no-cache\r\nConnection: close\r\n";
}

DemoServer::DemoServer(Site &site, RequestLog &log, QObject *parent)
    : QObject(parent)
    , m_site(site)
    , m_log(log)
{
    m_main.setMaxPendingConnections(64);
    connect(&m_main, &QTcpServer::newConnection, this, [this] { accept(&m_main, false); });
    connect(&m_main6, &QTcpServer::newConnection, this, [this] { accept(&m_main6, false); });
    connect(&m_control, &QTcpServer::newConnection, this, [this] { accept(&m_control, true); });
    m_refuseTimer.setSingleShot(true);
    // Ends a timed refusal by opening the main port again.
    connect(&m_refuseTimer, &QTimer::timeout, this, [this] { setRefusing(false, 0); });
}

bool DemoServer::listen(quint16 port, int controlPort, QString *error)
{
    m_port = port;
    // Binds even when refusing, because this is what settles the port number: with port 0 the
    // system picks one, and m_port must hold it before the sockets close.
    if (!listenMain(error))
        return false;
    if (m_refusing) {
        // Started refusing (--fault refuse): the port is chosen and shown,
        // and taken up again when the refusal ends.
        m_main.close();
        m_main6.close();
    }
    return listenControl(controlPort, error);
}

// Takes over sockets that are already listening instead of opening its own, at most one for each
// address family. Every descriptor is checked before use, and the first unsuitable one ends the
// call with an error.
bool DemoServer::adopt(const QList<int> &sockets, int controlPort, QString *error)
{
    // A refusal works by closing the socket and binding again later, which cannot be done with one
    // that was handed over.
    if (m_refusing) {
        *error = QStringLiteral("refuse: the socket belongs to the service manager");
        return false;
    }
    for (int fd : sockets) {
        sockaddr_storage address {};
        socklen_t size = sizeof address;
        int listening = 0;
        socklen_t flagSize = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0
            || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagSize) != 0
            || !listening) {
            *error = QStringLiteral("descriptor %1 from the service manager is no listening "
                                    "socket")
                         .arg(fd);
            return false;
        }
        QTcpServer *server = address.ss_family == AF_INET6 ? &m_main6 : &m_main;
        if (address.ss_family != AF_INET && address.ss_family != AF_INET6) {
            *error
                = QStringLiteral("descriptor %1 from the service manager is no TCP socket").arg(fd);
            return false;
        }
        // A second descriptor of the same family fails here, since its server is already
        // listening.
        if (server->isListening() || !server->setSocketDescriptor(fd)) {
            *error
                = QStringLiteral("cannot serve on descriptor %1 from the service manager").arg(fd);
            return false;
        }
    }
    // IPv4 is required because m_port is read from that server; IPv6 alone is not enough.
    if (!m_main.isListening()) {
        *error = QStringLiteral("the service manager handed over no IPv4 socket");
        return false;
    }
    // From now on apply() turns down the refuse fault.
    m_adopted = true;
    m_port = m_main.serverPort();
    return listenControl(controlPort, error);
}

bool DemoServer::listenControl(int controlPort, QString *error)
{
    // Having no control port counts as success. Port 0 is different: it asks the system for any
    // free one.
    if (controlPort == kNoControl)
        return true;
    if (!m_control.listen(QHostAddress::LocalHost, static_cast<quint16>(controlPort))) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                     .arg(controlPort)
                     .arg(m_control.errorString());
        return false;
    }
    return true;
}

bool DemoServer::listenMain(QString *error)
{
    if (!m_main.listen(QHostAddress::LocalHost, m_port)) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                     .arg(m_port)
                     .arg(m_main.errorString());
        return false;
    }
    // Reads back the real number, so a request for port 0 that yields, say, 50123 gives IPv6 the
    // same port, and a later reopening after a refusal returns to 50123.
    m_port = m_main.serverPort();
    m_main6.listen(QHostAddress::LocalHostIPv6, m_port); // best effort
    return true;
}

void DemoServer::accept(QTcpServer *server, bool control)
{
    // One newConnection signal can stand for several waiting sockets, so the queue is emptied.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        if (m_connections >= kMaxConnections)
            makeRoom();
        // makeRoom() may find nobody to push out; the newcomer is then dropped.
        if (m_connections >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_connections;
        // Being a child of the server is what lets makeRoom() find the connection.
        auto *connection = new Connection(socket, control, this);
        // The count falls on destruction, whichever way the connection ends.
        connect(connection, &QObject::destroyed, this, [this] { --m_connections; });
        connect(connection, &Connection::requestRead, this, &DemoServer::serve);
        connect(connection, &Connection::requestFailed, this, &DemoServer::reject);
    }
}

// Every slot is taken: the connection that has waited longest without a
// request head goes, else the longest one whose peer does not take its
// answer. Holding the slots then holds them only until the next
// connection comes, which a request sent at once (the program's) survives.
// Connections that are answered and read are never pushed out.
void DemoServer::makeRoom()
{
    Connection *oldest = nullptr;
    // The second pass runs only if the first finds nobody. With headless connections aged 2 s and
    // 5 s and an unread answer aged 60 s, the 5 s one goes. Age counts from the arrival of the
    // connection, not from the start of its wait.
    for (const bool headless : { true, false }) {
        for (Connection *connection : findChildren<Connection *>(Qt::FindDirectChildrenOnly)) {
            const bool candidate = headless ? !connection->hasHead() : connection->peerBehind();
            if (candidate && (!oldest || connection->age() > oldest->age()))
                oldest = connection;
        }
        if (oldest)
            break;
    }
    // Deleted at once, not with deleteLater(), so that m_connections has already dropped when
    // accept() checks it again. Deleting null does nothing.
    delete oldest;
}

void DemoServer::reject(Connection *connection, const QByteArray &received, const char *why)
{
    // Control traffic stays out of the log; for the main port even a broken head is recorded as
    // received.
    if (!connection->isControl())
        m_log.record(received, why);
    if (qstrcmp(why, "incomplete") == 0)
        return; // nobody is left to answer
    const Answer answer { qstrcmp(why, "too long") == 0 ? 431 : 400,
        "text/plain; charset=windows-1250", toCp1250(QStringLiteral("A kérés hibás.\r\n")), false };
    connection->sendAndClose(answerHead(answer) + "\r\n" + answer.body);
}

void DemoServer::serve(Connection *connection, const HttpRequest &request)
{
    // Control requests are settled before logging, faults and delays, so the rules cannot slow or
    // spoil the channel that changes them.
    if (connection->isControl()) {
        if (request.path == "/_control" || request.path == "/_log") {
            answerControl(connection, request);
            return;
        }
        const Answer answer = Site::notFound(request.target);
        connection->sendAndClose(answerHead(answer) + "\r\n" + answer.body);
        return;
    }
    // Logged on arrival, before any delay, so the log keeps the order in which requests came.
    m_log.record(request.head);
    const FaultRule fault = m_rules.faultFor(request.target);
    const int delay = m_rules.delayFor(request.target);
    if (delay <= 0) {
        answerWithFault(connection, request, fault);
        return;
    }
    // The connection is the timer's context: if it is destroyed during the delay, the call is
    // dropped and no dead pointer is used. Request and fault are captured by value, so a rule
    // changed meanwhile does not affect this answer. The connection's ten-minute lifetime already
    // runs during the wait.
    QTimer::singleShot(delay, connection,
        [this, connection, request, fault] { answerWithFault(connection, request, fault); });
}

// Works in stages: choose the normal answer, let the fault replace it or its body, build the head,
// then send in the manner the fault asks for. Changes to the body must come before the head, which
// states its length.
void DemoServer::answerWithFault(
    Connection *connection, const HttpRequest &request, const FaultRule &fault)
{
    if (fault.fault == Fault::Reset) {
        connection->reset();
        return;
    }
    Answer answer;
    if (request.method != "GET" && request.method != "HEAD")
        answer = Answer { 501, "text/plain; charset=windows-1250", "GET or HEAD only\r\n", false };
    else if (fault.fault == Fault::NotFound)
        answer = Site::notFound(request.target);
    else
        answer = m_site.answer(request);

    // The replacements from here on come after the method check, so they also override a 501.
    if (fault.fault == Fault::NotJpeg)
        answer = Answer { 200, "text/html; charset=windows-1250", errorPage(), false };
    if (fault.fault == Fault::HugeJpeg)
        answer = Answer { 200, "image/jpeg", hugeJpeg(), false };
    if (fault.fault == Fault::ForeignLinks)
        answer = Answer { 200, "text/html; charset=windows-1250", foreignLinksPage(fault.argument),
            false };
    // Replaces only the body; status and type stay, and Content-Length follows the new ten bytes.
    if (fault.fault == Fault::NotInteger && (answer.integer || request.path == "/atlag.php"))
        answer.body = "nincs adat";

    // Padding: bytes of every value (a JPEG's markers among them), or control
    // characters only.
    qint64 padding = 0;
    QByteArray pattern;
    if (fault.fault == Fault::Padded) {
        padding = qint64(fault.mebibytes) * 1024 * 1024;
        // 167 is odd, so the 256 steps reach every byte value exactly once: 13, 180, 91 and so on.
        for (int i = 0; i < 256; ++i)
            pattern += char((i * 167 + 13) & 0xff);
    } else if (fault.fault == Fault::ControlText) {
        answer = Answer { 200, "text/plain; charset=windows-1250", QByteArray(), false };
        padding = qint64(fault.mebibytes) * 1024 * 1024;
        // The length is given because the pattern holds a zero byte, at which a plain C string
        // would end.
        pattern = QByteArray("\x01\x1b[2J\t\r\n\x7f\x81\x08\x00\x0c\x9b", 14);
    }

    // Padding is sent apart from answer.body, so its size is added here: 5 MiB adds 5,242,880.
    // Without padding, -1 selects the body's own size.
    QByteArray head = answerHead(answer, padding ? answer.body.size() + padding : -1);
    // Must go in before the blank line below, or the filler would count as body.
    if (fault.fault == Fault::HugeHeader)
        head += hugeHeaderLines();
    head += "\r\n";
    // HEAD drops the body only after the head is built, so Content-Length still tells what GET
    // would send.
    const QByteArray body = request.method == "HEAD" ? QByteArray() : answer.body;

    switch (fault.fault) {
    case Fault::StallBody:
        // The head promises the whole body, so the client waits for the missing half: of 1001
        // bytes, 500 are sent.
        connection->sendAndStall(head + body.left(body.size() / 2));
        break;
    case Fault::CloseEarly: // the status line and part of the header lines
        // The inner search finds the end of the status line, the outer one the end of the line
        // after it. With "HTTP/1.0 200 OK" these are at 15 and 41, so 43 bytes go out, ending
        // after the Server line.
        connection->sendAndClose(head.left(head.indexOf("\r\n", head.indexOf("\r\n") + 2) + 2));
        break;
    case Fault::TruncatedJpeg:
        connection->sendAndClose(head + body.left(body.size() / 2));
        break;
    case Fault::Trickle:
        connection->trickle(head + body, kTricklePieces, fault.milliseconds);
        break;
    case Fault::Drip:
        // As many pieces as bytes, which makes each piece one byte long.
        connection->trickle(head + body, int(head.size() + body.size()), fault.milliseconds);
        break;
    case Fault::Padded:
    case Fault::ControlText:
        if (request.method == "HEAD")
            connection->sendAndClose(head);
        else
            connection->sendPadded(head + body, padding, pattern);
        break;
    default:
        connection->sendAndClose(head + body);
    }
}

// Answers /_log with the log, or empties it for clear=1. Any other request reaching here is a list
// of settings, applied from left to right.
void DemoServer::answerControl(Connection *connection, const HttpRequest &request)
{
    Answer answer = Site::text("");
    if (request.path == "/_log") {
        if (request.queryItem("clear") == "1")
            m_log.clear();
        else
            answer.body = m_log.contents();
        answer.contentType = "application/octet-stream";
        connection->sendAndClose(answerHead(answer) + "\r\n" + answer.body);
        return;
    }
    // Looked up before the loop, so it holds for every setting wherever it stands in the query.
    const QByteArray path = percentDecoded(request.queryItem("path"));
    QString error;
    bool ok = true;
    for (const QByteArray &pair : request.query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const QByteArray key = pair.left(eq);
        if (pair.isEmpty() || key == "path")
            continue;
        // The first bad pair ends the loop, but settings before it stay in force: in
        // "delay=200&speed=3" the delay is kept although the answer is 400.
        if (eq < 0 || !apply(key, percentDecoded(pair.mid(eq + 1)), path, &error)) {
            // apply() leaves the text empty for a key it does not know; the general message fills
            // in.
            if (error.isEmpty())
                error = QStringLiteral("'%1' is no setting").arg(QString::fromLatin1(pair));
            ok = false;
            break;
        }
    }
    if (ok) {
        answer.body = "ok\n" + describe();
    } else {
        answer.status = 400;
        answer.body = error.toUtf8() + '\n';
        answer.contentType = "text/plain; charset=utf-8";
    }
    connection->sendAndClose(answerHead(answer) + "\r\n" + answer.body);
}

// Carries out one setting. False means it was not accepted, with `error` filled in where the
// reason is known.
bool DemoServer::apply(
    const QByteArray &key, const QByteArray &value, const QByteArray &path, QString *error)
{
    if (key == "fault") {
        const auto rule = parseFault(value, error);
        if (!rule)
            return false;
        // Version and refusal concern the whole server, so they bypass the rules and ignore
        // `path`.
        if (rule->fault == Fault::Version) {
            m_site.setVersion(rule->argument);
        } else if (rule->fault == Fault::Refuse) {
            if (m_adopted) {
                // Closed, the service manager's socket could not be taken up again.
                *error = QStringLiteral("refuse: the socket belongs to the service manager");
                return false;
            }
            setRefusing(true, rule->milliseconds);
        } else {
            if (!m_rules.setFault(path, *rule, error))
                return false;
            // "none" without a path also ends a changed version and a refusal; with a path it
            // leaves those two alone.
            if (rule->fault == Fault::None && path.isEmpty()) {
                m_site.setVersion(kDefaultVersion);
                setRefusing(false, 0);
            }
        }
        return true;
    }
    if (key == "delay") {
        bool ok = false;
        const int ms = value.toInt(&ok);
        if (!ok || ms < 0) {
            *error = QStringLiteral("delay takes milliseconds");
            return false;
        }
        return m_rules.setDelay(path, ms, error);
    }
    if (key == "time") {
        if (value == "now") {
            m_site.setClock(std::nullopt);
            return true;
        }
        const QDateTime moment = QDateTime::fromString(QString::fromLatin1(value), Qt::ISODate);
        if (!moment.isValid()) {
            *error = QStringLiteral("time takes 'now' or a local time like 2024-07-01T14:30");
            return false;
        }
        m_site.setClock(moment);
        return true;
    }
    // Restores rules, version, clock and listening, but leaves the log alone; any value other than
    // 1 falls through as unknown.
    if (key == "reset" && value == "1") {
        m_rules.clear();
        m_site.setVersion(kDefaultVersion);
        m_site.setClock(std::nullopt);
        setRefusing(false, 0);
        return true;
    }
    return false;
}

// Closes or reopens the main sockets. The control port stays open, so a refusal without a time
// limit can still be lifted.
void DemoServer::setRefusing(bool refusing, int milliseconds)
{
    // An earlier countdown must not end a newer refusal: 20 s asked for 3 s into a 5 s refusal
    // ends at 23 s, not at 5. This comes before the early return so that a repeated call can
    // change the time.
    m_refuseTimer.stop();
    if (refusing && milliseconds > 0)
        m_refuseTimer.start(milliseconds);
    if (refusing == m_refusing)
        return;
    m_refusing = refusing;
    if (refusing) {
        m_main.close();
        m_main6.close();
        return;
    }
    QString error;
    if (!listenMain(&error)) {
        qWarning("lumora-demo-site: %s", qPrintable(error));
        // The port could not be taken again, so the state goes back to refusing; a later
        // setRefusing(false) then tries anew instead of returning early.
        m_refusing = true;
    }
}

QByteArray DemoServer::describe() const
{
    // Uses the remembered m_port, as a closed server has no port of its own to report.
    QByteArray text
        = "port " + QByteArray::number(m_port) + (m_refusing ? " (refusing connections)\n" : "\n");
    text += "version " + m_site.version() + '\n';
    text += "time " + m_site.now().toString(Qt::ISODate).toLatin1()
        + (m_site.clockFixed() ? " (fixed)\n" : " (real)\n");
    return text + m_rules.describe();
}

} // namespace lumora::demo
