#include "wallpaper/wallpaper_profile.h"

#include "pictures/bmpwriter.h"
#include "base/durablefile.h"
#include "base/failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace lumora {

namespace {

constexpr int kToolTimeoutMs = 5000;
// A killed tool is gone within milliseconds; it is waited for this long at
// most (a fifth of it even when the limit has passed).
constexpr int kKilledToolMs = 500;

QString environmentPath(const char *name)
{
    return QDir::fromNativeSeparators(QString::fromLocal8Bit(qgetenv(name)));
}

} // namespace

ProfileDesktop::~ProfileDesktop() = default;

QJsonObject ProfileDesktop::userSettings(
    const QJsonObject &saved, const QJsonObject &current, const QStringList &ourFiles) const
{
    QJsonObject user = saved;
    for (auto it = current.begin(); it != current.end(); ++it) {
        if (!namesOneOf(imageOf(it.value()), ourFiles))
            user.insert(it.key(), it.value());
    }
    return user;
}

QString wallpaperStateDir()
{
    QString base = environmentPath("XDG_STATE_HOME");
    // The basedir rules say a relative path is to be ignored.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/lumora");
}

QString wallpaperStateFile(const QString &stateDir, const QString &desktopId)
{
    return stateDir + QStringLiteral("/wallpaper-") + desktopId + QStringLiteral(".json");
}

std::optional<RememberedWallpaper> loadRememberedWallpaper(const QString &stateFile)
{
    QFile file(stateFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    const QJsonValue saved = doc.object().value(QStringLiteral("saved"));
    const QJsonValue ourFiles = doc.object().value(QStringLiteral("ourFiles"));
    if (!doc.isObject() || !saved.isObject() || !ourFiles.isArray())
        return std::nullopt;
    RememberedWallpaper memory;
    memory.saved = saved.toObject();
    for (const QJsonValue &f : ourFiles.toArray())
        memory.ourFiles << f.toString();
    memory.lastFile = doc.object().value(QStringLiteral("lastFile")).toString();
    return memory;
}

std::optional<RememberedWallpaper> takeRememberedWallpaper(const QString &stateFile)
{
    std::optional<RememberedWallpaper> memory = loadRememberedWallpaper(stateFile);
    if (memory || !QFileInfo::exists(stateFile))
        return memory;
    QString aside = stateFile + QStringLiteral(".unreadable");
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stateFile + QStringLiteral(".unreadable.") + QString::number(n);
    const bool moved = QFile::rename(stateFile, aside);
    const QByteArray message = moved
        ? QStringLiteral("Lumora: the memory of your own wallpaper, \"%1\", cannot be read; "
                         "it is kept as \"%2\" and your wallpaper was not given back.")
              .arg(QDir::toNativeSeparators(stateFile), QDir::toNativeSeparators(aside))
              .toLocal8Bit()
        : QStringLiteral("Lumora: the memory of your own wallpaper, \"%1\", cannot be read "
                         "nor moved aside; it is left as it is.")
              .arg(QDir::toNativeSeparators(stateFile))
              .toLocal8Bit();
    std::fprintf(stderr, "%s\n", message.constData());
    return std::nullopt;
}

void saveRememberedWallpaper(const QString &stateFile, const RememberedWallpaper &memory)
{
    const QString dir = QFileInfo(stateFile).absolutePath();
    if (!QDir().mkpath(dir))
        throw Failure(
            QStringLiteral("Cannot create folder \"%1\"").arg(QDir::toNativeSeparators(dir)));
    QJsonObject root;
    root.insert(QStringLiteral("saved"), memory.saved);
    root.insert(QStringLiteral("ourFiles"), QJsonArray::fromStringList(memory.ourFiles));
    root.insert(QStringLiteral("lastFile"), memory.lastFile);
    if (!replaceFileDurably(stateFile, QJsonDocument(root).toJson()))
        throw Failure(
            QStringLiteral("Cannot write file \"%1\"").arg(QDir::toNativeSeparators(stateFile)));
}

QString alternateWallpaperFile(const QString &bmpPath, const QString &lastFile)
{
    const QDir dir = QFileInfo(bmpPath).absoluteDir();
    const QString first = dir.absoluteFilePath(QStringLiteral("wallpaper-a.bmp"));
    const QString second = dir.absoluteFilePath(QStringLiteral("wallpaper-b.bmp"));
    return QFileInfo(lastFile).absoluteFilePath() == first ? second : first;
}

ProfileWallpaperSetter::ProfileWallpaperSetter(
    std::unique_ptr<ProfileDesktop> desktop, QString stateDir)
    : m_desktop(std::move(desktop))
    , m_stateDir(std::move(stateDir))
{
}

void ProfileWallpaperSetter::setWallpaper(const QString &bmpPath)
{
    const QString stateFile = wallpaperStateFile(m_stateDir, m_desktop->id());
    // The desktop is asked every time: whatever it shows that is not one of
    // our files the user chose while we ran (or before a crash), and that is
    // what comes back at the end.
    const std::optional<QJsonObject> current = m_desktop->current();
    if (!current)
        return; // a desktop we cannot ask will not take a picture either
    RememberedWallpaper memory = takeRememberedWallpaper(stateFile).value_or(RememberedWallpaper {});
    // Both of our names are ours even when no memory says so (one set aside).
    const QString target = alternateWallpaperFile(bmpPath, memory.lastFile);
    memory.ourFiles << target << alternateWallpaperFile(bmpPath, target);
    memory.ourFiles.removeDuplicates();
    memory.saved = m_desktop->userSettings(memory.saved, *current, memory.ourFiles);

    try {
        QFile source(bmpPath);
        if (!source.open(QIODevice::ReadOnly))
            return;
        writeFileAtomically(target, source.readAll());
        memory.lastFile = target;
        // Remembered first: without the memory the profile is not touched.
        saveRememberedWallpaper(stateFile, memory);
    } catch (const Failure &) {
        return;
    }
    m_desktop->show(target);
}

void restoreRememberedWallpapers(const QString &stateDir, const ProfileDesktopFactory &desktopFor)
{
    const QDir dir(stateDir);
    const QStringList files
        = dir.entryList({ QStringLiteral("wallpaper-*.json") }, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        const QString id = name.mid(10, name.size() - 10 - 5);
        const QString path = dir.absoluteFilePath(name);
        const std::optional<RememberedWallpaper> memory = takeRememberedWallpaper(path);
        if (!memory)
            continue; // set aside, with a word to the user
        std::unique_ptr<ProfileDesktop> desktop = desktopFor(id);
        if (desktop && desktop->restore(memory->saved, memory->ourFiles))
            QFile::remove(path);
    }
}

namespace {

// The limits set by DesktopToolLimits on this thread.
thread_local const std::atomic<bool> *t_cancel = nullptr;
thread_local QDeadlineTimer t_deadline(QDeadlineTimer::Forever);

// How often a wait looks whether it is called off.
constexpr int kPollMs = 20;

bool calledOff(const QDeadlineTimer &limit)
{
    return limit.hasExpired() || (t_cancel && t_cancel->load());
}

// Tools that did not end when killed; kept (not freed while they run)
// until the process ends.
void leaveBehind(std::unique_ptr<QProcess> process)
{
    static std::mutex mutex;
    static std::vector<std::unique_ptr<QProcess>> *leftBehind
        = new std::vector<std::unique_ptr<QProcess>>;
    const std::lock_guard lock(mutex);
    leftBehind->push_back(std::move(process));
}

QDeadlineTimer toolLimit(int timeoutMs)
{
    const QDeadlineTimer own(timeoutMs);
    return t_deadline < own ? t_deadline : own;
}

} // namespace

DesktopToolLimits::DesktopToolLimits(const std::atomic<bool> *cancel, QDeadlineTimer deadline)
    : m_previousCancel(t_cancel)
    , m_previousDeadline(t_deadline)
{
    t_cancel = cancel;
    t_deadline = deadline;
}

DesktopToolLimits::~DesktopToolLimits()
{
    t_cancel = m_previousCancel;
    t_deadline = m_previousDeadline;
}

std::optional<QByteArray> runDesktopTool(const QString &program, const QStringList &arguments)
{
    const QDeadlineTimer limit = toolLimit(kToolTimeoutMs);
    if (calledOff(limit))
        return std::nullopt;
    auto owned = std::make_unique<QProcess>();
    QProcess &process = *owned;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(int(std::max<qint64>(limit.remainingTime(), 1))))
        return std::nullopt;
    while (!process.waitForFinished(kPollMs)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (calledOff(limit)) {
            process.kill();
            // Killed, a tool is gone at once, unless the kernel holds it
            // (a hung file system): then it is left behind, never waited for
            // past the limit (QProcess would wait for it as it goes).
            const qint64 reap
                = std::clamp<qint64>(limit.remainingTime(), kKilledToolMs / 5, kKilledToolMs);
            if (!process.waitForFinished(int(reap)))
                leaveBehind(std::move(owned));
            return std::nullopt;
        }
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

bool waitForDesktop(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer limit = toolLimit(timeoutMs);
    while (!done()) {
        if (calledOff(limit))
            return false;
        QThread::msleep(kPollMs / 2);
    }
    return true;
}

bool namesOneOf(const QString &value, const QStringList &files)
{
    QString path = value.trimmed();
    if (path.startsWith(QLatin1String("file:")))
        path = QUrl(path).toLocalFile();
    if (path.isEmpty())
        return false;
    path = QDir::cleanPath(path);
    for (const QString &file : files) {
        if (QDir::cleanPath(file) == path)
            return true;
    }
    return false;
}

} // namespace lumora
