#include "archive/archivelinks.h"

namespace lumora {

namespace {

bool isWeb(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

int portOf(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

bool sameSite(const QUrl &site, const QUrl &url)
{
    return url.scheme() == site.scheme() && url.host() == site.host()
        && portOf(url) == portOf(site);
}

} // namespace

LinkRoute routeArchiveLink(const QUrl &site, const LinkRequest &request)
{
    const QUrl &url = request.url;
    if (!url.isValid() || url.host().isEmpty() || !isWeb(url)) {
        // The engine's own empty page, which every frame starts from.
        if (url.scheme() == QLatin1String("about") && url.path() == QLatin1String("blank"))
            return LinkRoute::InTab;
        return LinkRoute::Refused;
    }
    if (isWeb(site) && sameSite(site, url))
        return LinkRoute::InTab;
    return request.clicked && request.mainFrame ? LinkRoute::UserBrowser : LinkRoute::Refused;
}

} // namespace lumora
