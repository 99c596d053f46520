#include "shell/sessiondesktop.h"

#include "wallpaper/wallpaper_session.h"

#include <QDesktopServices>
#include <QUrl>

namespace lumora {

// The wallpaper's worker starts at once: a wallpaper left by a crash comes
// back even when this run never sets one. Its end gives the user's back.
SessionDesktop::SessionDesktop()
    : m_wallpaper(createSessionWallpaperSetter())
{
}

SessionDesktop::~SessionDesktop() = default;

void SessionDesktop::openUrl(const QByteArray &url)
{
    QDesktopServices::openUrl(QUrl::fromEncoded(url, QUrl::TolerantMode));
}

void SessionDesktop::setWallpaper(const QString &bmpPath)
{
    m_wallpaper->setWallpaper(bmpPath);
}

} // namespace lumora
