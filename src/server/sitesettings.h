#pragma once

// The settings of the weather site whose values we supply: none of them is
// stored. Compiled defaults point at the demo site on this machine; the
// environment variables LUMORA_BASE_URL, LUMORA_SERVER_ADDRESS and
// LUMORA_REFERER override them.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace lumora {

struct ServerAddress
{
    QByteArray host;
    int port = 80;
};

// A numeric IPv4 address ("a.b.c.d", each part 0..255 in at most three
// digits) with an optional ":port" (1..65535); 80 when none.
std::optional<ServerAddress> parseServerAddress(QByteArrayView text);

struct SiteSettings
{
    // Scheme, "://" and host, without a trailing "/".
    QByteArray baseUrl;
    // Where the connection test goes: no name lookup needed.
    QByteArray serverHost;
    int serverPort = 80;
    QByteArray referer;
    QString instanceLockName;

    // The compiled defaults with the environment's overrides. An override
    // that is no valid server address is ignored with a warning, so the
    // program still starts against its default.
    static SiteSettings fromEnvironment();
    static SiteSettings compiledDefaults();
};

} // namespace lumora
