/*
 * Sets up folders owned by another uid, builds the environment that points a program at them, and
 * runs a listener under such a uid. The folders and the environment meet only through the root
 * path, so both must be given the same one. The listener's constructor blocks until the child has
 * printed its first line or given up; that line decides the status and port, while the log file in
 * the scratch folder answers the later questions.
 */
#include "support/otheraccount.h"

#include "support/timing.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace lumora::test {

namespace {

// These names must match the paths accountEnvironment() builds under the same root.
const char *const kFolders[] = { "home", "config", "data", "cache", "state", "runtime" };

bool makeOwnFolder(const QString &path, uid_t uid, gid_t gid)
{
    const QByteArray native = QFile::encodeName(path);
    // mkpath() also succeeds on a folder that is already there, so owner and mode are set either
    // way. Giving a folder to another uid needs root's privileges; without them chown fails and so
    // does the whole call.
    return QDir().mkpath(path) && ::chown(native.constData(), uid, gid) == 0
        && ::chmod(native.constData(), 0700) == 0;
}

} // namespace

bool makeAccountFolders(const QString &root, uid_t uid, gid_t gid)
{
    // The root comes first: left to mkpath() for the subfolders, it would stay the caller's, with
    // the default mode.
    if (!makeOwnFolder(root, uid, gid))
        return false;
    for (const char *folder : kFolders) {
        if (!makeOwnFolder(root + u'/' + QLatin1String(folder), uid, gid))
            return false;
    }
    return true;
}

QProcessEnvironment accountEnvironment(const QString &root)
{
    // Starts empty, not from systemEnvironment(), so only what is inserted below reaches the
    // program.
    QProcessEnvironment env;
    env.insert(
        QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"));
    env.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    // No session bus: without an address the program would autolaunch one
    // on the display, which outlives it and the test.
    env.insert(
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    for (const char *name : { "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS" }) {
        if (qEnvironmentVariableIsSet(name))
            env.insert(QLatin1String(name), qEnvironmentVariable(name));
    }
    return env;
}

OtherAccountListener::OtherAccountListener(const QString &bound, int port)
{
    // The other account logs into a folder it may write.
    if (!m_dir.isValid() || ::chmod(QFile::encodeName(m_dir.path()).constData(), 0777) != 0) {
        m_status = "no folder for the log";
        return;
    }
    // setpriv drops to the other uid, gid and no extra groups, then replaces itself with the
    // listener, so m_process is the listener and a kill reaches it. The first "--" ends setpriv's
    // own options.
    m_process.start(QStringLiteral("setpriv"),
        { QStringLiteral("--reuid=%1").arg(kUid), QStringLiteral("--regid=%1").arg(kUid),
            QStringLiteral("--clear-groups"), QStringLiteral("--"),
            QCoreApplication::applicationDirPath() + QStringLiteral("/lumora-test-listener"), bound,
            QString::number(port), m_dir.filePath(QStringLiteral("other.log")) });
    const QDeadlineTimer deadline(scaledMs(10000));
    // Output may arrive in pieces, so this waits for a whole line, and stops early when the
    // process ends without one.
    while (!m_process.canReadLine() && !deadline.hasExpired()
        && m_process.state() != QProcess::NotRunning)
        m_process.waitForReadyRead(int(deadline.remainingTime()));
    m_status = m_process.readLine().trimmed();
    if (m_status.startsWith("listening on "))
        m_port = m_status.mid(m_status.lastIndexOf(':') + 1).toInt();
}

OtherAccountListener::~OtherAccountListener()
{
    // The listener must be gone before m_dir, destroyed after this body, removes the folder it
    // logs into.
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool OtherAccountListener::wasReached() const
{
    // The file's existence is the whole answer, so the listener must create its log only when a
    // connection comes.
    return QFile::exists(m_dir.filePath(QStringLiteral("other.log")));
}

QByteArray OtherAccountListener::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("other.log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace lumora::test
