#pragma once

#include <QString>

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

} // namespace lumora
