#include "archive/archivelinks.h"

#include "server/siteowner.h"

#include <QHostInfo>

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

// The port a connection for url goes to; -1 when it needs none.
int connectionPort(const QUrl &url)
{
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        return url.port(80);
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return url.port(443);
    return -1;
}

bool isLocalhostName(const QString &host)
{
    const QString name = host.toLower();
    return name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost"));
}

QString problemOf(const QList<QHostAddress> &addresses, int port, uid_t user)
{
    for (const QHostAddress &address : addresses) {
        const QString problem = listenerProblem(address, port, user);
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

} // namespace

QList<QHostAddress> browserAddresses(const QString &host)
{
    QHostAddress address;
    if (address.setAddress(host))
        return { address };
    if (isLocalhostName(host))
        return { QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6) };
    return QHostInfo::fromName(host).addresses();
}

QString archiveLoadProblem(const QUrl &url, const QByteArray &proxyHost, int proxyPort, uid_t user)
{
    const int port = connectionPort(url);
    if (port < 0 || url.host().isEmpty())
        return {};
    if (!proxyHost.isEmpty()) {
        const QString problem
            = problemOf(browserAddresses(QString::fromLatin1(proxyHost)), proxyPort, user);
        if (!problem.isEmpty())
            return problem;
        // Through the proxy, the host is the proxy's to look up; only a
        // loopback one is reached straight.
        QHostAddress address;
        if (!address.setAddress(url.host()) && !isLocalhostName(url.host()))
            return {};
    }
    return problemOf(browserAddresses(url.host()), port, user);
}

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
