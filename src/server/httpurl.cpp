/*
 * Splits a URL into host, port and path, and writes the HTTP/1.0 GET request that fetches it.
 * parseHttpUrl runs first, and its HttpTarget goes to buildGetRequest together with the same URL,
 * which is needed whole when the request goes through a proxy. buildGetRequest checks only the
 * referer for line breaks, so it relies on the URL and target having passed parseHttpUrl. Nothing
 * is kept between calls, and bad input is reported by throwing Failure.
 */
#include "server/httpurl.h"

#include "base/failure.h"

#include <QString>

namespace lumora {

namespace {

bool isSchemeChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+'
        || c == '-' || c == '.';
}

// The scheme, when the URL starts with "<letters>://" before any "/".
QByteArray schemeOf(const QByteArray &url)
{
    // Both a missing "://" (-1) and one with nothing before it (0) count as no scheme.
    const qsizetype end = url.indexOf("://");
    if (end <= 0)
        return {};
    const qsizetype slash = url.indexOf('/');
    if (slash >= 0 && slash < end)
        return {};
    for (qsizetype i = 0; i < end; ++i) {
        if (!isSchemeChar(url[i]))
            return {};
    }
    return url.left(end);
}

int readPort(const QByteArray &text, const QByteArray &url)
{
    const auto invalid = [&] {
        return Failure(QStringLiteral("Invalid port in URL: %1").arg(QString::fromLatin1(url)));
    };
    // Five digits at most keep the sum below at 99999 or less, so the int cannot overflow before
    // the range check. "host:" with nothing after the colon is refused, not read as port 80.
    if (text.isEmpty() || text.size() > 5)
        throw invalid();
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            throw invalid();
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535)
        throw invalid();
    return port;
}

} // namespace

QByteArray proxyRequestTarget(const QByteArray &url)
{
    // A proxy reads the request line strictly: squid drops blanks from the
    // target and tinyproxy refuses it. Blanks, control bytes and bytes above
    // 127 go out as %XX of their Windows-1250 value, which the site decodes
    // to the same name; everything else stays as it is.
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto isHexDigit = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    QByteArray target;
    // Each escaped byte adds two characters, so the spare 16 cover eight of them before the array
    // has to grow.
    target.reserve(url.size() + 16);
    for (qsizetype i = 0; i < url.size(); ++i) {
        const char c = url[i];
        // Where char is signed, a byte above 127 would be negative and index outside kHex; as
        // unsigned, 0xE1 gives digits 14 and 1, hence "%E1".
        const auto byte = static_cast<unsigned char>(c);
        // A '%' that starts no %XX would make the target invalid: it goes
        // out as %25, which the site reads back as the same '%'.
        const bool strayPercent = c == '%'
            && (i + 2 >= url.size() || !isHexDigit(url[i + 1]) || !isHexDigit(url[i + 2]));
        if (byte > 0x20 && byte < 0x7f && !strayPercent) {
            target += c;
        } else {
            target += '%';
            target += kHex[byte >> 4];
            target += kHex[byte & 0x0f];
        }
    }
    return target;
}

bool holdsLineBreakOrNul(const QByteArray &text)
{
    // The search for NUL works because QByteArray goes by its stored length, not by a terminator.
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

HttpTarget parseHttpUrl(const QByteArray &url)
{
    if (url.isEmpty())
        throw Failure(QStringLiteral("Empty URL"));
    if (holdsLineBreakOrNul(url))
        throw Failure(QStringLiteral("The URL holds a line break or a NUL byte"));

    HttpTarget target;
    QByteArray rest = url;
    const QByteArray scheme = schemeOf(url);
    if (!scheme.isEmpty()) {
        if (scheme.compare("https", Qt::CaseInsensitive) == 0)
            throw Failure(QStringLiteral("Secure connections (https) are not supported"));
        if (scheme.compare("http", Qt::CaseInsensitive) != 0)
            throw Failure(
                QStringLiteral("Unsupported URL scheme: %1").arg(QString::fromLatin1(scheme)));
        target.hasScheme = true;
        rest = url.mid(scheme.size() + 3);
    }

    const qsizetype slash = rest.indexOf('/');
    QByteArray authority = slash < 0 ? rest : rest.left(slash);
    target.path = slash < 0 ? QByteArray("/") : rest.mid(slash);

    // The path is already cut off, so a colon in "host/a:b" is not taken for a port.
    const qsizetype colon = authority.lastIndexOf(':');
    if (colon >= 0) {
        target.port = readPort(authority.mid(colon + 1), url);
        authority.truncate(colon);
    }
    if (authority.isEmpty())
        throw Failure(QStringLiteral("No host in URL: %1").arg(QString::fromLatin1(url)));
    target.host = authority;
    return target;
}

QByteArray buildGetRequest(
    const QByteArray &url, const HttpTarget &target, const QByteArray &referer, bool viaProxy)
{
    if (holdsLineBreakOrNul(referer))
        throw Failure(QStringLiteral("The referer holds a line break or a NUL byte"));

    QByteArray request;
    request.reserve(320 + url.size() + referer.size());
    if (viaProxy) {
        request += "GET ";
        if (!target.hasScheme)
            request += "http://";
        request += proxyRequestTarget(url) + " HTTP/1.0\r\n";
        request += "Proxy-Connection: Keep-Alive\r\n";
    } else {
        request += "GET " + target.path + " HTTP/1.0\r\n";
    }
    request += "Host: " + target.host + "\r\n";
    request += "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff\r\n";
    request += "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript\r\n";
    request += "Referer: " + referer + "\r\n";
    request += "Content-type: application/x-www-form-urlencoded\r\n";
    // The empty line ends the header; no body follows.
    request += "\r\n";
    return request;
}

} // namespace lumora
