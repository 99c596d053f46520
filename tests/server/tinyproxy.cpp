/*
 * Runs the proxy as a child process and waits until it takes connections. The constructor reports
 * no error: a step that fails returns early with m_ready still false, so a test has to ask
 * isReady() before it uses port(). The destructor stops the process before the temporary directory
 * with its configuration goes.
 */
#include "tinyproxy.h"

#include "scriptedpeer.h"

#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>

namespace lumora::test {

QString Tinyproxy::binary()
{
    // Only these two directories are searched, not PATH, which often lacks /usr/sbin for ordinary
    // users.
    return QStandardPaths::findExecutable(
        QStringLiteral("tinyproxy"), { QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin") });
}

Tinyproxy::Tinyproxy()
{
    const QString program = binary();
    if (program.isEmpty() || !m_dir.isValid())
        return;
    m_port = closedPort();
    const QString config = m_dir.filePath(QStringLiteral("tinyproxy.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write("Port " + QByteArray::number(m_port)
        + "\n"
          "Listen 127.0.0.1\n"
          "Timeout 30\n"
          "MaxClients 20\n"
          "Allow 127.0.0.1\n"
          "DisableViaHeader Yes\n"
          "LogLevel Connect\n");
    // Flushes the text before the program starts and reads it.
    file.close();

    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, { QStringLiteral("-d"), QStringLiteral("-c"), config });
    if (!m_process.waitForStarted(5000))
        return;
    // A started process may not listen yet, so up to 100 connections are tried. An exit, for
    // instance over a bad configuration, ends the wait at once.
    for (int attempt = 0; attempt < 100 && !m_ready; ++attempt) {
        if (m_process.state() != QProcess::Running)
            return;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        m_ready = probe.waitForConnected(100);
        if (!m_ready)
            QTest::qWait(50);
    }
}

Tinyproxy::~Tinyproxy()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Three seconds for an orderly end, then it is forced.
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QByteArray Tinyproxy::output()
{
    return m_process.readAll();
}

} // namespace lumora::test
