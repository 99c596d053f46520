/*
 * Keeps the user's own wallpaper settings in one JSON state file per desktop while our pictures
 * are shown. setWallpaper() asks the desktop, merges its answer into the memory, writes the bitmap
 * copy, saves the memory and only then changes the desktop. restoreRememberedWallpapers() goes the
 * other way, from each state file to its desktop, and deletes the file once the desktop was
 * reached. Both load through takeRememberedWallpaper(), so an unreadable file is moved aside
 * before a new one could replace it.
 */
#include "wallpaper/wallpaper_profile.h"

#include "base/durablefile.h"
#include "base/failure.h"
#include "base/regularfile.h"
#include "pictures/bmpwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace lumora {

namespace {

QString environmentPath(const char *name)
{
    // An unset variable reads as empty, just like one set to nothing.
    return QDir::fromNativeSeparators(QString::fromLocal8Bit(qgetenv(name)));
}

} // namespace

ProfileDesktop::~ProfileDesktop() = default;

QJsonObject ProfileDesktop::userSettings(
    const QJsonObject &saved, const QJsonObject &current, const QStringList &ourFiles) const
{
    QJsonObject user = saved;
    for (auto it = current.begin(); it != current.end(); ++it) {
        // A key that shows our picture keeps its remembered value, or stays absent if none was
        // remembered. With A saved for the first key, ours now in the first and B in the second,
        // the result is A and B.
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
    // restoreRememberedWallpapers() cuts the id out of this name by fixed lengths, so the two must
    // change together.
    return stateDir + QStringLiteral("/wallpaper-") + desktopId + QStringLiteral(".json");
}

std::optional<RememberedWallpaper> loadRememberedWallpaper(const QString &stateFile)
{
    // Never waited on: a named pipe at the name reads as no memory.
    const RegularFileRead read = readRegularFile(stateFile);
    if (!read.content)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*read.content);
    const QJsonValue saved = doc.object().value(QStringLiteral("saved"));
    const QJsonValue ourFiles = doc.object().value(QStringLiteral("ourFiles"));
    // Looking up values in a document that is not an object gives undefined ones, so a single test
    // here covers broken JSON and wrong types alike.
    if (!doc.isObject() || !saved.isObject() || !ourFiles.isArray())
        return std::nullopt;
    RememberedWallpaper memory;
    memory.saved = saved.toObject();
    for (const QJsonValue &f : ourFiles.toArray())
        memory.ourFiles << f.toString();
    // May be missing: an empty name just makes alternateWallpaperFile() begin with the first copy.
    memory.lastFile = doc.object().value(QStringLiteral("lastFile")).toString();
    return memory;
}

std::optional<RememberedWallpaper> takeRememberedWallpaper(const QString &stateFile)
{
    std::optional<RememberedWallpaper> memory = loadRememberedWallpaper(stateFile);
    // No file at all is the ordinary case and passes silently; only one that exists but did not
    // load goes on.
    if (memory || !QFileInfo::exists(stateFile))
        return memory;
    QString aside = stateFile + QStringLiteral(".unreadable");
    // Looks for a free name, since QFile::rename does not overwrite: ".unreadable", then
    // ".unreadable.2", ".unreadable.3".
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stateFile + QStringLiteral(".unreadable.") + QString::number(n);
    const bool moved = QFile::rename(stateFile, aside);
    // The paths are given to one arg() call, which fills both places in a single pass, so a "%2"
    // within the first path stays as it is.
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
    // After wallpaper-a.bmp comes wallpaper-b.bmp; anything else, an empty name included, leads to
    // wallpaper-a.bmp.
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
    RememberedWallpaper memory
        = takeRememberedWallpaper(stateFile).value_or(RememberedWallpaper {});
    // Both of our names are ours even when no memory says so (one set aside).
    const QString target = alternateWallpaperFile(bmpPath, memory.lastFile);
    // If a was last, target is b and the second call gives a again. Names from earlier runs stay
    // in the list, so a picture in another folder is still known as ours.
    memory.ourFiles << target << alternateWallpaperFile(bmpPath, target);
    memory.ourFiles.removeDuplicates();
    // Must follow the additions to ourFiles, or a picture of ours that no memory lists would be
    // saved as the user's choice.
    memory.saved = m_desktop->userSettings(memory.saved, *current, memory.ourFiles);

    try {
        QFile source(bmpPath);
        if (!source.open(QIODevice::ReadOnly))
            return;
        writeFileAtomically(target, source.readAll());
        // Set before saving, so that the next change, even in a later run, picks the other copy.
        memory.lastFile = target;
        // Remembered first: without the memory the profile is not touched.
        saveRememberedWallpaper(stateFile, memory);
    } catch (const Failure &) {
        return;
    }
    // From here on the profile differs from the user's choice, and the saved memory is what lets a
    // later start undo it.
    m_desktop->show(target);
}

void restoreRememberedWallpapers(const QString &stateDir, const ProfileDesktopFactory &desktopFor)
{
    const QDir dir(stateDir);
    // The list is taken once, so files renamed or removed in the loop do not disturb it. Files set
    // aside no longer end in ".json" and are not picked up again.
    const QStringList files
        = dir.entryList({ QStringLiteral("wallpaper-*.json") }, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        // Drops the 10 characters of "wallpaper-" and the 5 of ".json": "wallpaper-gnome.json" has
        // 20, which leaves the 5 of "gnome".
        const QString id = name.mid(10, name.size() - 10 - 5);
        const QString path = dir.absoluteFilePath(name);
        const std::optional<RememberedWallpaper> memory = takeRememberedWallpaper(path);
        if (!memory)
            continue; // set aside, with a word to the user
        std::unique_ptr<ProfileDesktop> desktop = desktopFor(id);
        // An unknown id or a desktop out of reach leaves the file in place, to be tried again at a
        // later call.
        if (desktop && desktop->restore(memory->saved, memory->ourFiles))
            QFile::remove(path);
    }
}

bool namesOneOf(const QString &value, const QStringList &files)
{
    QString path = value.trimmed();
    if (path.startsWith(QLatin1String("file:")))
        path = QUrl(path).toLocalFile();
    // Also covers URLs that name no local file; without this an empty entry in the list would
    // match.
    if (path.isEmpty())
        return false;
    // Both sides are cleaned, so "/d/./a.bmp" equals "/d/a.bmp". The comparison is of text only:
    // links are not followed and case counts.
    path = QDir::cleanPath(path);
    for (const QString &file : files) {
        if (QDir::cleanPath(file) == path)
            return true;
    }
    return false;
}

} // namespace lumora
