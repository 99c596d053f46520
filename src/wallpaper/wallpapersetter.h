#pragma once

#include <QString>

#include <memory>

namespace lumora {

// The desktop seam: puts a bitmap file on the desktop as its wallpaper. A
// desktop that refuses goes unnoticed, so implementations report nothing and
// throw nothing.
class WallpaperSetter
{
public:
    virtual ~WallpaperSetter();
    virtual void setWallpaper(const QString &bmpPath) = 0;
};

// The real desktops live in lumora_wallpaper_backends (wallpaper/wallpaper_session.h
// has the choice of back end); these three are what the window needs.
//
// The setter that suits this session's desktop (one that does nothing where
// no back end fits). Its work runs on a thread of its own, in order, so the
// caller never waits for the desktop: first it gives back a wallpaper that
// a crashed run left (recoverAfterCrash), and when it is destroyed the
// user's own wallpaper comes back (restoreUserWallpaper), within a few
// seconds at most.
std::unique_ptr<WallpaperSetter> createSessionWallpaperSetter();
// Desktops that keep the wallpaper in the user's profile, and sway, get the
// user's own one back. Waits for the desktop's tools.
void restoreUserWallpaper();
// At start: a wallpaper still remembered means the last run did not end
// normally, so it is given back now. Waits for the desktop's tools.
void recoverAfterCrash();

} // namespace lumora
