/*
 * Launches the bus daemon as a child process, reads its address from standard output and exports
 * that to programs started later; destruction ends the daemon.
 */
#include "wallpaper/sessionbus.h"

#include "support/timing.h"

namespace lumora::test {

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(scaledMs(5000))) {
        m_daemon.kill();
        m_daemon.waitForFinished(scaledMs(5000));
    }
}

bool PrivateSessionBus::start()
{
    // Without forking, the daemon stays the process that m_daemon can stop.
    m_daemon.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--nofork"),
            QStringLiteral("--print-address=1") });
    if (!m_daemon.waitForStarted(scaledMs(10000)))
        return false;
    // Output may arrive in pieces, so wait for a whole line; the timeout applies to each wait.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(scaledMs(10000)))
            return false;
    }
    m_address = m_daemon.readLine().trimmed();
    if (m_address.isEmpty())
        return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
    return true;
}

} // namespace lumora::test
