#include "support/otheraccount.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace lumora::test {

namespace {

const char *const kFolders[] = { "home", "config", "data", "cache", "state", "runtime" };

bool makeOwnFolder(const QString &path, uid_t uid, gid_t gid)
{
    const QByteArray native = QFile::encodeName(path);
    return QDir().mkpath(path) && ::chown(native.constData(), uid, gid) == 0
        && ::chmod(native.constData(), 0700) == 0;
}

} // namespace

bool makeAccountFolders(const QString &root, uid_t uid, gid_t gid)
{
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

} // namespace lumora::test
