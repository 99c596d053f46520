#pragma once

// Desktops that keep the wallpaper in the user's profile (GNOME and its
// relatives, Plasma, Xfce). Changing it there would outlive the program, so
// the user's own wallpaper is remembered in a small state file before each
// change (a new one the user picked while we ran replaces the old memory)
// and given back when the program ends, or at the next start after a crash.

#include "wallpaper/desktoptool.h"
#include "wallpaper/wallpapersetter.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace lumora {

class ProfileDesktop
{
public:
    virtual ~ProfileDesktop();
    // Short name of the desktop, part of the state file's name.
    virtual QString id() const = 0;
    // The user's wallpaper settings as they are now, in the form restore()
    // takes back; nullopt when the desktop cannot be asked.
    virtual std::optional<QJsonObject> current() = 0;
    // Points every wallpaper setting of the desktop at the image file.
    virtual void show(const QString &imagePath) = 0;
    // Puts the saved settings back wherever the desktop still shows one of
    // `ourFiles` (elsewhere the user has chosen anew since). False when the
    // desktop could not be reached, so the memory is kept for a later try.
    virtual bool restore(const QJsonObject &saved, const QStringList &ourFiles) = 0;
    // The user's own settings, given those remembered and those the desktop
    // has now: a setting that no longer names one of `ourFiles` is the
    // user's newer choice and replaces the remembered one. This default
    // reads a flat object whose values name the image (imageOf).
    virtual QJsonObject userSettings(
        const QJsonObject &saved, const QJsonObject &current, const QStringList &ourFiles) const;

protected:
    // The file or URL that one setting's value names.
    virtual QString imageOf(const QJsonValue &value) const { return value.toString(); }
};

// What the state file holds for one desktop.
struct RememberedWallpaper
{
    QJsonObject saved; // the user's own settings, their latest choice
    QStringList ourFiles; // every file of ours that the desktop may show
    QString lastFile; // the one shown last
};

// $XDG_STATE_HOME/lumora, else ~/.local/state/lumora.
QString wallpaperStateDir();
QString wallpaperStateFile(const QString &stateDir, const QString &desktopId);
// nullopt when the file is missing or does not read as a memory.
std::optional<RememberedWallpaper> loadRememberedWallpaper(const QString &stateFile);
// The same, but a file that is there and does not read is never lost: it is
// renamed aside (".unreadable", then a number) and the user is told on
// stderr; the user's wallpaper may be written in it.
std::optional<RememberedWallpaper> takeRememberedWallpaper(const QString &stateFile);
// Written durably (synced, then renamed over the old one). Throws Failure
// when the file cannot be written.
void saveRememberedWallpaper(const QString &stateFile, const RememberedWallpaper &memory);

// Desktops that cache the picture by file name (Plasma; GNOME and Xfce see no
// change in a setting that keeps its value) would keep showing the old map:
// each change therefore goes to the other of two copies beside the bitmap.
QString alternateWallpaperFile(const QString &bmpPath, const QString &lastFile);

// The setter for all of these desktops: remember, copy, show.
class ProfileWallpaperSetter final : public WallpaperSetter
{
public:
    explicit ProfileWallpaperSetter(
        std::unique_ptr<ProfileDesktop> desktop, QString stateDir = wallpaperStateDir());
    void setWallpaper(const QString &bmpPath) override;

private:
    std::unique_ptr<ProfileDesktop> m_desktop;
    QString m_stateDir;
};

// Gives back every remembered wallpaper whose desktop answers, and forgets
// it. `desktopFor` makes the desktop named in a state file (nullptr: unknown).
using ProfileDesktopFactory = std::function<std::unique_ptr<ProfileDesktop>(const QString &id)>;
void restoreRememberedWallpapers(const QString &stateDir, const ProfileDesktopFactory &desktopFor);

// A wallpaper setting's value names one of our files (as a path or a file URL).
bool namesOneOf(const QString &value, const QStringList &files);

} // namespace lumora
