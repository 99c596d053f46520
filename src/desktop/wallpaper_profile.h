#pragma once

// Desktops that keep the wallpaper in the user's profile (GNOME and its
// relatives, Plasma, Xfce). Changing it there would outlive the program, so
// the user's own wallpaper is remembered in a small state file before the
// first change and given back when the program ends, or at the next start
// after a crash.

#include "desktop/wallpapersetter.h"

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
};

// What the state file holds for one desktop.
struct RememberedWallpaper
{
    QJsonObject saved; // the user's settings before our first change
    QStringList ourFiles; // every file we have shown
    QString lastFile; // the one shown last
};

// $XDG_STATE_HOME/lumora, else ~/.local/state/lumora.
QString wallpaperStateDir();
QString wallpaperStateFile(const QString &stateDir, const QString &desktopId);
std::optional<RememberedWallpaper> loadRememberedWallpaper(const QString &stateFile);
// Throws Failure when the file cannot be written.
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

// Runs a desktop's command-line tool and returns its output; nullopt when it
// cannot be started, fails or hangs. The desktops' tools answer in
// milliseconds, so the window may wait for them.
std::optional<QByteArray> runDesktopTool(const QString &program, const QStringList &arguments);

// A wallpaper setting's value names one of our files (as a path or a file URL).
bool namesOneOf(const QString &value, const QStringList &files);

} // namespace lumora
