#include "shell/sessiondesktop.h"

#include "desktop/wallpapersetter.h"

#include <QDesktopServices>
#include <QUrl>

namespace lumora {

SessionDesktop::SessionDesktop() = default;
SessionDesktop::~SessionDesktop() = default;

void SessionDesktop::openUrl(const QByteArray &url)
{
    QDesktopServices::openUrl(QUrl::fromEncoded(url, QUrl::TolerantMode));
}

void SessionDesktop::setWallpaper(const QString &bmpPath)
{
    // The back end is chosen on first use: most users never set a wallpaper.
    if (!m_wallpaper)
        m_wallpaper = createSessionWallpaperSetter();
    if (m_wallpaper)
        m_wallpaper->setWallpaper(bmpPath);
}

} // namespace lumora
