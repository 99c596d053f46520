/*
 * Builds the archive page's address as raw bytes and converts such bytes to a QUrl; archiveUrl
 * escapes nothing, so its result goes through browserUrl before a browser gets it.
 */
#include "archive/archiveurl.h"

#include "base/conversions.h"

namespace lumora {

QByteArray archiveUrl(const QByteArray &baseUrl, const QByteArray &cityCoords, QDate date)
{
    // Days counted from 30 December 1899, so 1 January 1900 is 2.
    const double day = double(QDate(1899, 12, 30).daysTo(date));
    const auto part
        = [day](const char16_t *pattern) { return formatDateTime(pattern, day).toLatin1(); };
    return baseUrl + "/archive.php?" + "varos=" + cityCoords + "&ev=" + part(u"yyyy")
        + "&honap=" + part(u"m") + "&nap=" + part(u"d");
}

QUrl browserUrl(const QByteArray &url)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray encoded;
    encoded.reserve(url.size() * 3);
    for (const char c : url) {
        // Where char is signed, 0xE9 would be negative and index outside hex; unsigned, it splits
        // into E and 9.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        } else {
            encoded += c;
        }
    }
    return QUrl::fromEncoded(encoded, QUrl::TolerantMode);
}

} // namespace lumora
