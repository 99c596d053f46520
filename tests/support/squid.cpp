#include "support/squid.h"

#include "support/timing.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <unistd.h>

namespace lumora::test {

namespace {

constexpr int kAttempts = 10;

} // namespace

QString Squid::binary()
{
    return installed(QStringLiteral("squid"));
}

Squid::Squid()
{
    const QString program = binary();
    if (program.isEmpty() || !m_dir.isValid()) {
        m_output = "squid is not installed (scripts/deps.sh installs it)";
        return;
    }
    // Started by root, squid drops to the "proxy" user before it opens its
    // logs in the scratch folder.
    if (geteuid() == 0)
        QFile::setPermissions(m_dir.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    for (int attempt = 0; attempt < kAttempts && !m_ready; ++attempt)
        m_ready = start(program);
}

bool Squid::start(const QString &program)
{
    stop(m_process);
    QFile::remove(m_dir.filePath(QStringLiteral("cache.log")));
    m_port = portFreeAMomentAgo();
    const QByteArray dir = m_dir.path().toUtf8();
    // No disk cache and nothing kept in memory: every request reaches the
    // site, as the site's no-cache answers would through an office proxy.
    QByteArray config = "http_port 127.0.0.1:" + QByteArray::number(m_port)
        + "\n"
          "pid_filename "
        + dir
        + "/squid.pid\n"
          "access_log stdio:"
        + dir
        + "/access.log\n"
          "cache_log "
        + dir
        + "/cache.log\n"
          "cache_store_log none\n"
          "netdb_filename none\n"
          "coredump_dir "
        + dir
        + "\n"
          "cache deny all\n"
          "cache_mem 4 MB\n"
          "pinger_enable off\n"
          "http_access allow localhost\n"
          "http_access deny all\n"
          "shutdown_lifetime 0 seconds\n";
    if (geteuid() == 0)
        config += "cache_effective_user proxy\n";
    const QString path = m_dir.filePath(QStringLiteral("squid.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size())
        return false;
    file.close();

    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // In the foreground (-N), under a service name of its own (-n) so that
    // nothing is shared with a system squid.
    m_process.start(program,
        { QStringLiteral("-N"), QStringLiteral("-n"), QStringLiteral("lumoratest%1").arg(m_port),
            QStringLiteral("-f"), path });
    if (!m_process.waitForStarted(scaledMs(5000)))
        return false;
    const QDeadlineTimer deadline(scaledMs(20000));
    while (!deadline.hasExpired()) {
        const QByteArray log = cacheLog();
        if (log.contains("Accepting HTTP Socket connections"))
            return true;
        if (m_process.state() != QProcess::Running || log.contains("Cannot bind")
            || log.contains("FATAL"))
            break;
        m_process.waitForReadyRead(50);
    }
    output();
    return false;
}

Squid::~Squid()
{
    stop(m_process);
}

QByteArray Squid::cacheLog() const
{
    QFile file(m_dir.filePath(QStringLiteral("cache.log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray Squid::output()
{
    m_output += m_process.readAll();
    return m_output + "\n--- cache.log ---\n" + cacheLog().right(4000);
}

} // namespace lumora::test
