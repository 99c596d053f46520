/*
 * Starts Xvfb and blocks until it has written its display number to standard output, which becomes
 * the name clients connect to; the destructor ends the server.
 */
#include "support/privatedisplay.h"

#include "support/timing.h"

#include <QDeadlineTimer>

#include <csignal>

namespace lumora::test {

PrivateDisplay::PrivateDisplay(const QString &screen)
{
    m_server.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-noreset") });
    const QDeadlineTimer deadline(scaledMs(10000));
    // The number may come in pieces, so this waits for a full line; a failed wait means that time
    // ran out or the server ended.
    while (!m_server.canReadLine() && !deadline.hasExpired())
        if (!m_server.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
    // A line of "99" becomes ":99".
    if (m_server.canReadLine())
        m_name = QStringLiteral(":") + QString::fromLatin1(m_server.readLine().trimmed());
}

PrivateDisplay::~PrivateDisplay()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_server.processId()), SIGCONT);
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

} // namespace lumora::test
