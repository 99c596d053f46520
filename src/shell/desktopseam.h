#pragma once

#include "wallpaper/wallpapersetter.h"

#include <QByteArray>

namespace lumora {

// The desktop calls the program makes: opening a web address in the user's
// browser and putting a picture on the desktop. Tests record them instead.
class DesktopSeam : public WallpaperSetter
{
public:
    // Opens the address through the desktop's usual way; a refusal is not
    // reported.
    virtual void openUrl(const QByteArray &url) = 0;
};

} // namespace lumora
