#pragma once

// Any other X11 session: the picture becomes the root window's background
// pixmap, published in the _XROOTPMAP_ID and ESETROOT_PMAP_ID properties that
// terminals and panels read for their transparency, as the standard X
// wallpaper setters do. The pixmap is kept by the X server after we close
// our connection and dies with the X session; nothing is stored anywhere.
// The picture is scaled to fit the screen, whole, centred on black.

#include "wallpaper/wallpapersetter.h"

namespace lumora {

class X11RootWallpaperSetter final : public WallpaperSetter
{
public:
    void setWallpaper(const QString &bmpPath) override;
};

} // namespace lumora
