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

// The real desktops live in lumora_wallpaper (desktop/wallpaper_session.h
// has the choice of back end); these three are what the window needs.
//
// The setter that suits this session's desktop (one that does nothing where
// no back end fits).
std::unique_ptr<WallpaperSetter> createSessionWallpaperSetter();
// When the program ends normally: desktops that keep the wallpaper in the
// user's profile get the user's own one back.
void restoreUserWallpaper();
// At start: a wallpaper still remembered means the last run did not end
// normally, so it is given back now.
void recoverAfterCrash();

} // namespace lumora
