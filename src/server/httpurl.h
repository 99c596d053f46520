#pragma once

// Reading the URLs the program fetches and writing the HTTP/1.0 request that
// asks for them. Both are plain functions so the exact bytes on the wire can
// be checked without a socket.

#include <QByteArray>

namespace lumora {

// Where a URL points: "http://host[:port]/path" or, without a scheme,
// "host[:port]/path". The path is "/" when the URL names none.
struct HttpTarget
{
    QByteArray host;
    int port = 80;
    QByteArray path;
    bool hasScheme = false;
};

// Throws Failure for an empty URL, a scheme other than "http" (https
// included), a missing host or a bad port, and for a URL holding CR, LF or
// NUL: those bytes would add lines of their own to the request.
HttpTarget parseHttpUrl(const QByteArray &url);

// The request for url. A direct request names the path, its blanks and
// bytes above 127 as they are: the site takes its city names unescaped.
// Through a proxy the request line carries the whole URL ("http://" put in
// front of a URL that has none, since a proxy needs to know the scheme),
// escaped by proxyRequestTarget. Throws Failure when the referer holds CR,
// LF or NUL.
QByteArray buildGetRequest(
    const QByteArray &url, const HttpTarget &target, const QByteArray &referer, bool viaProxy);

// The URL as a proxy accepts it in the request line: blanks, control bytes
// and bytes above 127 as %XX (upper-case hex), every other byte unchanged.
QByteArray proxyRequestTarget(const QByteArray &url);

// True when text holds a byte that would end or split a request line.
bool holdsLineBreakOrNul(const QByteArray &text);

} // namespace lumora
