#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

#include <sys/types.h>

#include <utility>

// Where the archive's page may send its requests. The page is a stranger's,
// loaded over plain HTTP: it reaches its own site only, that is the scheme,
// host and port of the page the program asked for, whatever asks (the page
// itself, a frame, a picture, a script's fetch, a WebSocket, a beacon, a
// prefetch, a worker). Everything is decided from the URL alone, as the
// browser engine reads it, so no name is ever looked up to decide.
namespace lumora {

struct ArchiveOrigin
{
    QString scheme; // "http" or "https"; empty: no origin of the web
    QString host; // as engineHost gives it
    int port = -1;

    bool isValid() const { return !scheme.isEmpty(); }
    bool operator==(const ArchiveOrigin &) const = default;
};

// A host as the browser engine reads it: lower case, an international name
// in its ASCII form, percent escapes decoded, an IPv4 address in any of its
// numeric forms (2130706433, 0x7f.1, 127.1, 0177.0.0.1, with a trailing
// dot) as a.b.c.d, an IPv6 address in its shortest form without brackets. A
// name keeps its trailing dot: "localhost." is another origin than
// "localhost". Empty when it is no host.
QString engineHost(const QString &host);

// The origin a connection for url goes to: ws as http and wss as https (a
// WebSocket starts as a request to the same server), each with its default
// port. Invalid for any other scheme and for a URL without a host.
ArchiveOrigin connectionOrigin(const QUrl &url);

// Whether the archive's page may ask for url: a connection to the site's
// own origin, or an address that needs no connection (data:, the engine's
// empty page, a blob: of the site's).
bool isArchiveSiteRequest(const ArchiveOrigin &site, const QUrl &url);

// Where a connection to host lands, as far as the host alone tells: a
// loopback address itself (::ffff:127.0.0.1 as 127.0.0.1), and 127.0.0.1
// and ::1 for the names the engine answers itself without a lookup
// ("localhost", names under ".localhost", either with a trailing dot).
// Nothing for any other address or name.
QList<QHostAddress> loopbackTargetsOf(const QString &host);

// The engine's connections for the site's requests: straight to the site,
// or through the proxy. Which of the two the engine takes for a site on
// loopback depends on its version (some go straight there, some do not),
// so both are checked. The addresses of a host that is a name other than
// localhost's are the ones it was looked up to beforehand, off the window's
// thread.
struct ArchiveConnection
{
    ArchiveOrigin site;
    QList<QHostAddress> siteAddresses;
    QByteArray proxyHost; // empty: no proxy
    int proxyPort = 0;
    QList<QHostAddress> proxyAddresses;
};

// The loopback addresses and ports the engine's connections for the site
// arrive at: each needs the owner check (server/siteowner.h) right before a
// request goes.
QList<std::pair<QHostAddress, int>> loopbackEndpoints(const ArchiveConnection &connection);

// Why no request of the site's may go now: a socket of another account
// than root's or the user's listens where the engine's connection arrives.
// Empty when nothing stands in the way.
QString archiveConnectionProblem(const ArchiveConnection &connection, uid_t user);

} // namespace lumora
