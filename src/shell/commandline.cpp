/*
 * Recognises start-up arguments by exact comparison and builds the texts for --help and --version.
 * The functions keep no state and print nothing: terminalAnswer hands its text to the caller, and
 * an empty optional lets the start go on.
 */
#include "shell/commandline.h"

#include "base/version.h"
#include "server/sitesettings.h"

#include <algorithm>

namespace lumora {

namespace {

QString helpText()
{
    const SiteSettings site = SiteSettings::compiledDefaults();
    // One arg() call fills all five places together, so a percent sign and digit inside a value,
    // as in an escaped URL, are not taken for a place. The numbers follow the argument order, so
    // %5 is the title.
    return QStringLiteral(R"(Usage: lumora [/m]

%5: the weather maps of Hungary on tabs, the local
readings of a chosen city in two tray icons, the map as desktop wallpaper and
the site's archive. One instance runs per session; a second start brings the
first one forward.

  /m, -m      start minimised to the notification area (any letter case)
  --help      print this text and exit
  --version   print the version and exit
Other arguments are ignored; Qt's own (-platform, -display, ...) apply.

Environment:
  LUMORA_BASE_URL        the weather site's base URL
                         (default %1)
  LUMORA_SERVER_ADDRESS  numeric IPv4 address, optional :port, of the
                         connection test (default %2:%3)
  LUMORA_REFERER         the Referer sent with every request
                         (default %4)
  LUMORA_STORE           the settings file (default
                         $XDG_CONFIG_HOME/Kovrin Software/Lumora.reg)
  LUMORA_REPORT_STARTUP  print the phases of the start-up on standard error
)")
        .arg(QString::fromLatin1(site.baseUrl), QString::fromLatin1(site.serverHost),
            QString::number(site.serverPort), QString::fromLatin1(site.referer),
            QString::fromLatin1(kTitle));
}

} // namespace

bool isMinimiseSwitch(const QString &argument)
{
    // The size test comes first and keeps both index accesses in range for an empty argument.
    return argument.size() == 2 && (argument[0] == u'/' || argument[0] == u'-')
        && (argument[1] == u'm' || argument[1] == u'M');
}

bool startsMinimised(const QStringList &arguments)
{
    return std::any_of(arguments.begin(), arguments.end(), isMinimiseSwitch);
}

std::optional<QString> terminalAnswer(const QStringList &arguments)
{
    // For "/m --version --help" the loop passes over /m and returns the version text.
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--help"))
            return helpText();
        if (argument == QLatin1String("--version"))
            return QStringLiteral("lumora %1\n").arg(QString::fromLatin1(kVersion));
    }
    return std::nullopt;
}

} // namespace lumora
