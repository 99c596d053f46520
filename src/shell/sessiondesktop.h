#pragma once

#include "shell/desktopseam.h"

#include <memory>

namespace lumora {

// The real desktop: the user's browser through the desktop's usual way, the
// wallpaper through the back end that fits this session.
class SessionDesktop final : public DesktopSeam
{
public:
    SessionDesktop();
    ~SessionDesktop() override;

    void openUrl(const QByteArray &url) override;
    void setWallpaper(const QString &bmpPath) override;

private:
    std::unique_ptr<WallpaperSetter> m_wallpaper;
};

} // namespace lumora
