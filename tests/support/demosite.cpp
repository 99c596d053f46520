/*
 * Runs the demo site as a child process and talks to it over plain sockets. The constructor starts
 * it and reads the two lines in which it names its ports; they stay 0 if that fails. Requests then
 * go through exchange(): get() and send() use the site's port, control() and clearLog() the
 * control port. What the site received comes back another way, through the log file that
 * requests() reads and parseLog() takes apart.
 */
#include "support/demosite.h"

#include "support/testpaths.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>

namespace lumora::test {

namespace {

constexpr int kStartTimeoutMs = 30000;

quint16 portOfLine(const QByteArray &line, const QByteArray &prefix)
{
    if (!line.startsWith(prefix))
        return 0;
    return static_cast<quint16>(line.mid(line.lastIndexOf(':') + 1).trimmed().toUInt());
}

QByteArray withoutLineEnd(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

QByteArray DemoSite::Answer::header(QByteArrayView name) const
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // A status line such as "HTTP/1.0 200 OK" has no colon and is passed over; a line that
        // begins with a colon has no name to compare.
        if (colon > 0
            && QByteArrayView(line).first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return withoutLineEnd(line.mid(colon + 1)).trimmed();
    }
    return {};
}

DemoSite::DemoSite(QStringList extraArgs)
{
    const QString program = binDir() + QStringLiteral("/lumora-demo-site");
    // The control port is the tests' alone: the installed site has none.
    QStringList args { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--control"),
        QStringLiteral("--log"), logPath(), QStringLiteral("--exit-with-parent") };
    args += extraArgs;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, args);
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        qWarning("DemoSite: cannot start %s: %s", qPrintable(program),
            qPrintable(m_process.errorString()));
        return;
    }
    // The first line names the site's port, the second the control port.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    QList<QByteArray> lines;
    // canReadLine() is asked first so that half a line is never taken. Both lines share one
    // deadline, and the wait ends early when the process dies.
    while (lines.size() < 2 && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        if (m_process.canReadLine())
            lines.append(m_process.readLine().trimmed());
        else
            m_process.waitForReadyRead(
                static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
    if (lines.size() == 2) {
        m_port = portOfLine(lines[0], "lumora-demo-site listening on 127.0.0.1:");
        m_controlPort = portOfLine(lines[1], "lumora-demo-site control on 127.0.0.1:");
    }
    if (!m_port || !m_controlPort)
        qWarning("DemoSite: %s did not say where it listens", qPrintable(program));
}

DemoSite::~DemoSite()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Waiting here lets the process end before the members go: m_process is destroyed first,
        // then the scratch folder with the log.
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool DemoSite::isRunning() const
{
    return m_process.state() == QProcess::Running && m_port != 0;
}

QByteArray DemoSite::baseUrl() const
{
    return "http://" + serverAddress();
}

QByteArray DemoSite::localhostUrl() const
{
    return "http://localhost:" + QByteArray::number(m_port);
}

QByteArray DemoSite::serverAddress() const
{
    return "127.0.0.1:" + QByteArray::number(m_port);
}

QString DemoSite::logPath() const
{
    return m_dir.filePath(QStringLiteral("requests.log"));
}

QList<DemoSite::Request> DemoSite::parseLog(const QByteArray &log)
{
    // Entries: "=== request N: M bytes[, note] ===\n", M raw bytes, "\n".
    QList<Request> requests;
    qsizetype pos = 0;
    while (pos < log.size()) {
        const qsizetype end = log.indexOf('\n', pos);
        if (end < 0 || !log.mid(pos, end - pos).startsWith("=== request "))
            break;
        const QByteArray separator = log.mid(pos, end - pos);
        const qsizetype colon = separator.indexOf(": ");
        // For "=== request 3: 18 bytes ===" this is 18. The size, not a search for the next
        // separator, decides where the entry ends, so a head may hold line breaks or even a line
        // that looks like a separator.
        const qsizetype size
            = separator.mid(colon + 2, separator.indexOf(" bytes") - colon - 2).toLongLong();
        Request r;
        r.raw = log.mid(end + 1, size);
        // Skips the separator's line end, the raw bytes and the newline that closes the entry. A
        // cut-off last entry puts pos beyond the log, which ends the loop.
        pos = end + 1 + size + 1;

        QList<QByteArray> lines;
        for (const QByteArray &line : r.raw.split('\n'))
            lines.append(withoutLineEnd(line));
        while (!lines.isEmpty() && lines.front().isEmpty())
            lines.removeFirst();
        if (!lines.isEmpty())
            r.line = lines.takeFirst();
        for (const QByteArray &line : lines) {
            if (!line.isEmpty())
                r.headers.append(line);
        }
        // Blanks inside the target are kept: "GET /a b HTTP/1.0" gives "/a b". Without a final
        // HTTP/ word everything after the first blank is the target, and without a blank it stays
        // empty.
        const qsizetype first = r.line.indexOf(' ');
        const qsizetype last = r.line.lastIndexOf(' ');
        if (first > 0 && last > first && r.line.mid(last + 1).startsWith("HTTP/"))
            r.target = r.line.mid(first + 1, last - first - 1);
        else if (first > 0)
            r.target = r.line.mid(first + 1);
        requests.append(r);
    }
    return requests;
}

QList<DemoSite::Request> DemoSite::requests() const
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseLog(file.readAll());
}

int DemoSite::requestCount(const QByteArray &prefix) const
{
    int n = 0;
    for (const auto &request : requests())
        n += request.target.startsWith(prefix);
    return n;
}

void DemoSite::clearLog()
{
    exchange(m_controlPort, "GET /_log?clear=1 HTTP/1.0\r\n\r\n");
}

bool DemoSite::control(const QByteArray &query)
{
    return exchange(m_controlPort, "GET /_control?" + query + " HTTP/1.0\r\n\r\n").status == 200;
}

DemoSite::Answer DemoSite::get(const QByteArray &target) const
{
    return send("GET " + target + " HTTP/1.0\r\nHost: " + serverAddress() + "\r\n\r\n");
}

DemoSite::Answer DemoSite::exchange(quint16 port, const QByteArray &raw, int timeoutMs)
{
    Answer answer;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeoutMs)) {
        answer.error = socket.error();
        return answer;
    }
    answer.connected = true;
    socket.write(raw);
    QByteArray data;
    // One deadline for the whole answer, so a site that sends a few bytes at a time cannot stretch
    // the wait with every read.
    const QDeadlineTimer deadline(timeoutMs);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(
                static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        data += socket.readAll();
    }
    // Bytes that came together with the close can still be in the buffer after the loop.
    data += socket.readAll();
    answer.closed = socket.state() != QAbstractSocket::ConnectedState;
    answer.error = socket.error();
    const qsizetype split = data.indexOf("\r\n\r\n");
    answer.head = split < 0 ? data : data.left(split);
    answer.body = split < 0 ? QByteArray() : data.mid(split + 4);
    // "HTTP/1.0 404 Not Found" has its first blank at 8, so the three characters from 9 give 404.
    if (answer.head.startsWith("HTTP/"))
        answer.status = answer.head.mid(answer.head.indexOf(' ') + 1, 3).toInt();
    return answer;
}

} // namespace lumora::test
