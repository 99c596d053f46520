#pragma once

// A command line run as a whole (a shell that starts a site, another user's
// program, a session bus) in a session of its own, and what it left behind:
// the program found among its processes, the maps it wrote.

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QString>

#include <csignal>
#include <unistd.h>

namespace lumora::test {

// Ended, with everything it started, when the object goes (a failed test
// leaves nothing running). Its standard error is kept, unless forwarded.
class SessionProcess
{
public:
    SessionProcess()
    {
        m_process.setChildProcessModifier([] { ::setsid(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
            [this] { m_errors += m_process.readAllStandardError(); });
    }
    ~SessionProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(-pid_t(m_process.processId()), SIGKILL);
            m_process.waitForFinished(5000);
        }
    }
    SessionProcess(const SessionProcess &) = delete;
    SessionProcess &operator=(const SessionProcess &) = delete;
    QProcess &operator*() { return m_process; }
    QProcess *operator->() { return &m_process; }
    const QByteArray &errors() const { return m_errors; }

private:
    QProcess m_process;
    QByteArray m_errors;
};

// The first process called `name` below the given one; 0 when none.
inline qint64 descendantNamed(qint64 ancestor, const QByteArray &name)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(ancestor));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &child : children.readAll().split(' ')) {
        if (child.trimmed().isEmpty())
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(child)));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return child.toLongLong();
        if (const qint64 below = descendantNamed(child.toLongLong(), name))
            return below;
    }
    return 0;
}

// A whole JPEG: the refresh has written it to its end.
inline bool isCompleteJpeg(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    return bytes.startsWith("\xFF\xD8") && bytes.endsWith("\xFF\xD9");
}

} // namespace lumora::test
