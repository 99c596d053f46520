/*
 * Brings hosts and URLs to one comparable form, so that two spellings of an address do not pass
 * for two origins. Two paths build on engineHost: connectionOrigin serves the comparison in
 * isArchiveSiteRequest, and loopbackTargetsOf feeds loopbackEndpoints, whose list
 * archiveConnectionProblem walks. No state is kept between calls, so each check asks about the
 * listeners anew.
 */
#include "archive/archiverequests.h"

#include "server/siteowner.h"

namespace lumora {

namespace {

bool isLocalhostName(QString name)
{
    if (name.endsWith(u'.'))
        name.chop(1);
    return name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost"));
}

// The host part of a URL, as QUrl reads it (lower case, ASCII form, numeric
// IPv4 forms resolved); empty when it is none.
QString urlHost(const QString &host)
{
    // Without brackets the colons of an address like ::1 would be read as the start of a port.
    const bool bareIpv6 = host.contains(u':') && !host.startsWith(u'[');
    const QUrl url(
        QStringLiteral("http://") + (bareIpv6 ? u'[' + host + u']' : host) + QStringLiteral("/"));
    return url.isValid() ? url.host(QUrl::FullyEncoded) : QString();
}

void appendLoopback(QList<QHostAddress> *targets, const QHostAddress &address)
{
    if (const std::optional<QHostAddress> target = loopbackTarget(address);
        target && !targets->contains(*target))
        targets->append(*target);
}

} // namespace

QString engineHost(const QString &host)
{
    if (host.isEmpty())
        return {};
    QString read = urlHost(host);
    // A numeric IPv4 address may end in a dot; a name keeps it.
    if (read.endsWith(u'.')) {
        // "127.0.0.1." is read again without its dot and accepted as IPv4, while "localhost."
        // gives a name there and so keeps the dot.
        const QString bare = urlHost(read.chopped(1));
        QHostAddress address;
        if (address.setAddress(bare) && address.protocol() == QAbstractSocket::IPv4Protocol)
            read = bare;
    }
    QHostAddress address;
    // QHostAddress writes every spelling of an IPv6 address alike: 0:0:0:0:0:0:0:1 becomes ::1, so
    // the two compare equal.
    if (read.contains(u':') && address.setAddress(read))
        return address.toString();
    return read;
}

ArchiveOrigin connectionOrigin(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    ArchiveOrigin origin;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws")) {
        origin.scheme = QStringLiteral("http");
        origin.port = url.port(80);
    } else if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) {
        origin.scheme = QStringLiteral("https");
        origin.port = url.port(443);
    } else {
        return {};
    }
    origin.host = engineHost(url.host(QUrl::FullyEncoded));
    if (origin.host.isEmpty())
        return {};
    return origin;
}

bool isArchiveSiteRequest(const ArchiveOrigin &site, const QUrl &url)
{
    if (!site.isValid() || !url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("data"))
        return true;
    if (scheme == QLatin1String("about"))
        return url.path() == QLatin1String("blank") || url.path() == QLatin1String("srcdoc");
    if (scheme == QLatin1String("blob"))
        return connectionOrigin(QUrl(url.path())) == site;
    const ArchiveOrigin origin = connectionOrigin(url);
    return origin.isValid() && origin == site;
}

QList<QHostAddress> loopbackTargetsOf(const QString &host)
{
    const QString read = engineHost(host);
    QList<QHostAddress> targets;
    QHostAddress address;
    if (address.setAddress(read))
        appendLoopback(&targets, address);
    else if (isLocalhostName(read))
        targets
            = { QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6) };
    return targets;
}

QList<std::pair<QHostAddress, int>> loopbackEndpoints(const ArchiveConnection &connection)
{
    if (!connection.site.isValid())
        return {};
    QList<std::pair<QHostAddress, int>> endpoints;
    const auto add = [&](const QString &host, const QList<QHostAddress> &lookedUp, int port) {
        QList<QHostAddress> targets = loopbackTargetsOf(host);
        for (const QHostAddress &address : lookedUp)
            appendLoopback(&targets, address);
        for (const QHostAddress &address : targets)
            endpoints.append({ address, port });
    };
    add(connection.site.host, connection.siteAddresses, connection.site.port);
    if (!connection.proxyHost.isEmpty()) {
        add(QString::fromLatin1(connection.proxyHost), connection.proxyAddresses,
            connection.proxyPort);
    }
    return endpoints;
}

QString archiveConnectionProblem(const ArchiveConnection &connection, uid_t user)
{
    // The first endpoint with a problem decides, the site's before the proxy's.
    for (const auto &[address, port] : loopbackEndpoints(connection)) {
        const QString problem = listenerProblem(address, port, user);
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

} // namespace lumora
