/*
 * Runs a tinyproxy process for a test and reads its log to learn what passed through it. The
 * constructor tries ports until one start reports that it accepts connections. From then on the
 * output gathers in m_output, and the connection count and request lines are parsed from that
 * text. A test should check isReady() first, as a failed start only leaves its reason in the
 * output.
 */
#include "support/tinyproxy.h"

#include "support/timing.h"

#include <QDeadlineTimer>
#include <QFile>

namespace lumora::test {

namespace {

constexpr int kAttempts = 20;

// Log lines look like "CONNECT   Dec 16 09:29:50.532 [16162]: Request (file descriptor 5): GET
// ...".
QList<QByteArray> messagesAfter(const QByteArray &log, const QByteArray &prefix)
{
    QList<QByteArray> messages;
    for (const QByteArray &line : log.split('\n')) {
        const qsizetype start = line.indexOf("]: ");
        if (start < 0 || !line.mid(start + 3).startsWith(prefix))
            continue;
        const QByteArray rest = line.mid(start + 3 + prefix.size());
        messages.append(rest.mid(rest.indexOf("): ") + 3).trimmed());
    }
    return messages;
}

} // namespace

QString Tinyproxy::binary()
{
    return installed(QStringLiteral("tinyproxy"));
}

Tinyproxy::Tinyproxy()
{
    const QString program = binary();
    if (program.isEmpty() || !m_dir.isValid()) {
        m_output = "tinyproxy is not installed (scripts/deps.sh installs it)";
        return;
    }
    // Each attempt picks a port again, as another process may take the last one between its choice
    // and the proxy's start.
    for (int attempt = 0; attempt < kAttempts && !m_ready; ++attempt)
        m_ready = start(program);
}

bool Tinyproxy::start(const QString &program)
{
    m_port = portFreeAMomentAgo();
    const QString config = m_dir.filePath(QStringLiteral("tinyproxy.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("Port " + QByteArray::number(m_port)
        + "\n"
          "Listen 127.0.0.1\n"
          "Timeout 30\n"
          "MaxClients 20\n"
          "Allow 127.0.0.1\n"
          "DisableViaHeader Yes\n"
          "LogLevel Info\n");
    file.close();

    // Text of an earlier attempt must not count for this one, neither as its ready message nor in
    // the log.
    m_output.clear();
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // With -d it stays in the foreground, so m_process is the proxy itself and its state shows
    // whether it has ended.
    m_process.start(program, { QStringLiteral("-d"), QStringLiteral("-c"), config });
    if (!m_process.waitForStarted(scaledMs(5000)))
        return false;
    // It either listens and says so, or ends at once when the port is taken.
    const QDeadlineTimer deadline(scaledMs(10000));
    while (!m_output.contains("Accepting connections") && !deadline.hasExpired()) {
        if (m_process.state() != QProcess::Running) {
            m_output += m_process.readAll();
            return false;
        }
        m_process.waitForReadyRead(50);
        m_output += m_process.readAll();
    }
    return m_output.contains("Accepting connections");
}

Tinyproxy::~Tinyproxy()
{
    stop(m_process);
}

QByteArray Tinyproxy::address() const
{
    return "127.0.0.1:" + QByteArray::number(m_port);
}

// Reads until the running proxy has been silent for 50 ms; once it has ended, one read takes the
// rest. The text accumulates, so later calls return the earlier log too.
QByteArray Tinyproxy::output()
{
    // What it wrote may still wait in the pipe: take it all in.
    do
        m_output += m_process.readAll();
    while (m_process.state() == QProcess::Running && m_process.waitForReadyRead(50));
    return m_output;
}

int Tinyproxy::connectionCount()
{
    return int(messagesAfter(output(), "Connect (").size());
}

QList<QByteArray> Tinyproxy::requestLines()
{
    return messagesAfter(output(), "Request (");
}

} // namespace lumora::test
