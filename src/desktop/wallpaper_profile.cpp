/*
 * Changes a wallpaper kept in the user's profile and gives the old one back, by way of one JSON
 * file per desktop. setWallpaper loads that memory or takes the current settings, copies the
 * bitmap to one of two alternating names, saves the memory and only then shows the copy.
 * restoreRememberedWallpapers later walks the state files, asks each desktop to restore, and
 * deletes a memory once that succeeds. What differs between desktops stays behind ProfileDesktop.
 */
#include "desktop/wallpaper_profile.h"

#include "desktop/bmpwriter.h"
#include "base/failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QUrl>

namespace lumora {

namespace {

constexpr int kToolTimeoutMs = 5000;

QString environmentPath(const char *name)
{
    return QDir::fromNativeSeparators(QString::fromLocal8Bit(qgetenv(name)));
}

} // namespace

ProfileDesktop::~ProfileDesktop() = default;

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

// A missing file and one that holds no JSON object both give nullopt; absent keys only leave their
// fields empty.
std::optional<RememberedWallpaper> loadRememberedWallpaper(const QString &stateFile)
{
    QFile file(stateFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    RememberedWallpaper memory;
    memory.saved = root.value(QStringLiteral("saved")).toObject();
    for (const QJsonValue &f : root.value(QStringLiteral("ourFiles")).toArray())
        memory.ourFiles << f.toString();
    memory.lastFile = root.value(QStringLiteral("lastFile")).toString();
    return memory;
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
    // Replaced in one step, so an interrupted save leaves the earlier memory whole.
    writeFileAtomically(stateFile, QJsonDocument(root).toJson());
}

QString alternateWallpaperFile(const QString &bmpPath, const QString &lastFile)
{
    const QDir dir = QFileInfo(bmpPath).absoluteDir();
    const QString first = dir.absoluteFilePath(QStringLiteral("wallpaper-a.bmp"));
    const QString second = dir.absoluteFilePath(QStringLiteral("wallpaper-b.bmp"));
    // After wallpaper-a.bmp comes wallpaper-b.bmp; anything else, such as an empty lastFile or a
    // copy in another folder, leads to wallpaper-a.bmp.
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
    // A memory already there is older than this change (an earlier run that
    // ended without giving it back): it holds the user's own choice.
    std::optional<RememberedWallpaper> memory = loadRememberedWallpaper(stateFile);
    if (!memory) {
        std::optional<QJsonObject> current = m_desktop->current();
        if (!current)
            return; // a desktop we cannot ask will not take a picture either
        // The only place where saved is taken from the desktop; with a memory at hand it would
        // pick up one of our own pictures.
        memory = RememberedWallpaper { *current, {}, {} };
    }

    const QString target = alternateWallpaperFile(bmpPath, memory->lastFile);
    try {
        QFile source(bmpPath);
        if (!source.open(QIODevice::ReadOnly))
            return;
        writeFileAtomically(target, source.readAll());
        memory->lastFile = target;
        // The two names alternate, so the same one comes back at every second change and is listed
        // once.
        if (!memory->ourFiles.contains(target))
            memory->ourFiles << target;
        // Remembered first: without the memory the profile is not touched.
        saveRememberedWallpaper(stateFile, *memory);
    } catch (const Failure &) {
        // A WallpaperSetter throws nothing, so a failed copy or save ends the change here, before
        // the desktop is touched.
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
        // "wallpaper-" has 10 characters and ".json" has 5: for wallpaper-xfce.json, 19 long,
        // mid(10, 4) gives xfce.
        const QString id = name.mid(10, name.size() - 10 - 5);
        const QString path = dir.absoluteFilePath(name);
        const std::optional<RememberedWallpaper> memory = loadRememberedWallpaper(path);
        if (!memory) {
            QFile::remove(path); // unreadable: nothing left to give back
            continue;
        }
        std::unique_ptr<ProfileDesktop> desktop = desktopFor(id);
        // An unknown desktop or a failed restore keeps the file, so a later call can try again.
        if (desktop && desktop->restore(memory->saved, memory->ourFiles))
            QFile::remove(path);
    }
}

std::optional<QByteArray> runDesktopTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // A tool that reads standard input gets end of file at once instead of waiting for input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(kToolTimeoutMs))
        return std::nullopt;
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        // Waits for the killed process to end before the QProcess is destroyed; with the waits
        // above, a hanging tool can hold the caller for more than one timeout.
        process.waitForFinished(kToolTimeoutMs);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    // A tool that prints nothing and exits with 0 gives an empty array, not nullopt.
    return process.readAllStandardOutput();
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
