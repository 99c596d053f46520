/*
 * Builds the site settings from compiled defaults and lets environment variables replace the base
 * URL, the server address and the referer one by one. Addresses from both sources pass through the
 * same strict numeric parser, which either yields a complete host and port or nothing. Defaults
 * are filled in first, so a refused override leaves the earlier host and port in place.
 */
#include "server/sitesettings.h"

#include "server/sitedefaults.h"

#include <QList>
#include <QtGlobal>

namespace lumora {

namespace {

std::optional<int> readDecimal(QByteArrayView text, int maxDigits, int maxValue)
{
    // The length limit also keeps the sum from overflowing: five digits reach 99999 at most, which
    // the range check then refuses.
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > maxValue)
        return std::nullopt;
    return value;
}

QByteArray withoutTrailingSlashes(QByteArray url)
{
    while (url.endsWith('/'))
        url.chop(1);
    return url;
}

void applyServerAddress(SiteSettings &settings, QByteArrayView text)
{
    if (const auto address = parseServerAddress(text)) {
        settings.serverHost = address->host;
        settings.serverPort = address->port;
    } else {
        qWarning("Lumora: '%s' is no numeric IPv4 address with an optional port; using %s:%d",
            text.toByteArray().constData(), settings.serverHost.constData(), settings.serverPort);
    }
}

} // namespace

std::optional<ServerAddress> parseServerAddress(QByteArrayView text)
{
    ServerAddress address;
    QByteArrayView host = text;
    const qsizetype colon = text.indexOf(':');
    if (colon >= 0) {
        const auto port = readDecimal(text.sliced(colon + 1), 5, 65535);
        if (!port || *port == 0)
            return std::nullopt;
        address.port = *port;
        host = text.first(colon);
    }
    // Empty parts survive the split, so "1..2.3" also gives four parts and is refused by
    // readDecimal for the empty one.
    const QList<QByteArray> parts = host.toByteArray().split('.');
    if (parts.size() != 4)
        return std::nullopt;
    for (const QByteArray &part : parts) {
        if (!readDecimal(part, 3, 255))
            return std::nullopt;
    }
    address.host = host.toByteArray();
    return address;
}

SiteSettings SiteSettings::compiledDefaults()
{
    SiteSettings settings;
    settings.baseUrl = withoutTrailingSlashes(LUMORA_DEFAULT_BASE_URL);
    settings.serverHost.clear();
    applyServerAddress(settings, LUMORA_DEFAULT_SERVER_ADDRESS);
    settings.referer = LUMORA_DEFAULT_REFERER;
    settings.instanceLockName = QStringLiteral(LUMORA_INSTANCE_LOCK_NAME);
    return settings;
}

SiteSettings SiteSettings::fromEnvironment()
{
    SiteSettings settings = compiledDefaults();
    if (qEnvironmentVariableIsSet("LUMORA_BASE_URL"))
        settings.baseUrl = withoutTrailingSlashes(qgetenv("LUMORA_BASE_URL"));
    if (qEnvironmentVariableIsSet("LUMORA_SERVER_ADDRESS"))
        applyServerAddress(settings, qgetenv("LUMORA_SERVER_ADDRESS"));
    if (qEnvironmentVariableIsSet("LUMORA_REFERER"))
        settings.referer = qgetenv("LUMORA_REFERER");
    return settings;
}

} // namespace lumora
